// Small HTTP/1.0 client: one GET or POST per object, made in the constructor.
//
// The client speaks HTTP/1.0 with bare line feeds, sends no Host header and reads
// until the server closes the connection. Sockets, reads and writes go through the
// host server library; host names are looked up with NSPR.
#ifndef IIOP_AP_HTTP_H
#define IIOP_AP_HTTP_H

/* Public interface: exported from libULMiiop10, which hides everything else. */
#pragma GCC visibility push(default)

// Status of a request: 0 on success, else one of the numbers below.
enum RC : int {
    SUCCESS = 0,
    HTTP_RC_NO_MEMORY = 301,        // out of memory
    HTTP_RC_NO_SOCKET = 305,        // the socket could not be made
    HTTP_RC_NO_CONNECT = 306,       // the connection could not be made
    HTTP_RC_WRITE_FAILED = 307,     // the request could not be written
    HTTP_RC_POST_NO_MESSAGE = 312,  // POST without a message
    HTTP_RC_URL_EMPTY = 316,        // URL null or empty
    HTTP_RC_POST_NO_URL = 319,      // POST without a URL
    HTTP_RC_UNAUTHORIZED = 320,     // the server answered 401
    HTTP_RC_FAILURE = 321,          // other status, no complete header, read error or time-out
    HTTP_RC_UNKNOWN_HOST = 323,     // the host name could not be resolved
    HTTP_RC_URL_SYNTAX = 324        // URL syntax error, or a path too long for the request
};

// True exactly for SUCCESS.
bool isSuccess(RC rc);

class SPTHttpTools {
public:
    // Splits url into its parts. On success new_url, server and uri are new texts
    // (free with free()) and port is set; on failure they are left null.
    // Answers SUCCESS, HTTP_RC_URL_EMPTY or HTTP_RC_URL_SYNTAX.
    RC parse_url(const char* url, char*& new_url, char*& server, unsigned int& port, char*& uri);

    // Resolves host, connects to host:port and writes the whole request text.
    // On success socket holds the connected socket, which the caller closes.
    RC make_http_request(const char* host, unsigned int port, const char* request, int& socket);

    // Sends request to host:port and reads the answer until the server closes.
    // On SUCCESS header and body are new NUL-terminated texts (free with free()).
    RC http_request(const char* host, unsigned int port, const char* request,
                    char*& header, char*& body);

    // Seconds a read may wait for data before the answer counts as failed (30 unless
    // changed). A process-wide setting; tests shorten it.
    static int readTimeout();
    static void setReadTimeout(int seconds);
};

class SPTHttpGet {
public:
    // Runs "GET <path> HTTP/1.0". header and body are set to null first and, on
    // success, receive new texts that the caller frees with free().
    SPTHttpGet(const char* url, char*& header, char*& body);
    ~SPTHttpGet();
    SPTHttpGet(const SPTHttpGet&) = delete;
    SPTHttpGet& operator=(const SPTHttpGet&) = delete;

    RC GetRc() const { return _rc; }
    // The URL with a "/" added when it had no path; null when it did not parse.
    const char* GetNewUrl() const { return _new_url; }

    // Longest path a GET request holds.
    static const unsigned int MaxPath = 1008;

private:
    RC _rc;
    const char* _url;
    char* _header;
    char* _response;
    char* _new_url;
    char* _server;
    char* _uri;
    unsigned int _port;
    char* _get_msg;
    SPTHttpTools _http;
};

class SPTHttpPost {
public:
    // Runs "POST <path> HTTP/1.0\n" followed by message (further header lines, a
    // blank line, the body). Outs as for SPTHttpGet.
    SPTHttpPost(const char* url, const char* message, char*& header, char*& body);
    ~SPTHttpPost();
    SPTHttpPost(const SPTHttpPost&) = delete;
    SPTHttpPost& operator=(const SPTHttpPost&) = delete;

    RC GetRc() const { return _rc; }
    const char* GetNewUrl() const { return _new_url; }

    // Longest path a POST request holds.
    static const unsigned int MaxPath = 496;

private:
    RC _rc;
    const char* _url;
    const char* _msg;
    char* _header;
    char* _response;
    char* _new_url;
    char* _server;
    char* _uri;
    unsigned int _port;
    char* _post_msg;
    SPTHttpTools _http;
};

#pragma GCC visibility pop

#endif
