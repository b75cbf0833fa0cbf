// Test service: large bodies through the request streams, large responses, redirects.
// Two service objects ("bulk" and "bulk-twin") share the process and its ORB.
//
//   appapi_bulk_service [host:port]
//   POST            -> "count=<bytes> fnv=<hex>" of the body read through ireqstream
//   GET ?size=N     -> N pattern bytes written through oreqstream
//   GET ?redirect=U -> a redirect to U
#include "Pattern.hpp"
#include "iiop/ULMSrvPI.hpp"
#include "iiop/formHandler.h"
#include "iiop/reqstrm.hpp"

#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <string>

// Run picks the answer by request method. The object's only member is its name, set in the
// constructor, so requests share no changing state.
class BulkService : public ZEBWebApplicationService {
public:
    explicit BulkService(const char* name) : ZEBWebApplicationService(name), _name(name) {}

    char* getServiceInfo() override { return StringDup(("bulk test service " + _name).c_str()); }

    long Run(ZEBServerRequest* req) override
    {
        char* method = nullptr;
        req->getRequestInfo("REQUEST_METHOD", method);
        // Only the exact text "POST" counts; another method, or none at all, is answered as a GET.
        // The comparison has to come before the string is freed.
        const bool post = method && std::strcmp(method, "POST") == 0;
        StringDelete(method);
        return post ? digestBody(*req) : answerGet(req);
    }

private:
    long digestBody(ZEBServerRequest& req)
    {
        ireqstream in(req);
        in.rdbuf()->setContentLengthLimit();
        zebpattern::Fnv fnv;
        char buf[65536];
        // The last read is usually short and fails the stream, though its bytes are valid, so
        // gcount decides too. A body of 70000 gives 65536, then 4464 with the stream failed, then
        // 0, which ends the loop.
        while (in.read(buf, sizeof buf) || in.gcount() > 0)
            fnv.add(buf, static_cast<std::size_t>(in.gcount()));
        const std::string text = "count=" + std::to_string(fnv.count) + " fnv=" + fnv.hex() + "\n";
        req.setResponseContentType("text/plain");
        req.StartResponse();
        req.WriteClient(reinterpret_cast<const unsigned char*>(text.data()),
                        static_cast<unsigned>(text.size()));
        return 0;
    }

    long answerGet(ZEBServerRequest* req)
    {
        FormHandler form(req);
        form.ParseQueryString();
        // A redirect wins over a size given in the same query.
        if (const char* url = form.Get("redirect")) {
            req->RespondRedirect(url);
            return 0;
        }
        const char* size = form.Get("size");
        // A missing size, or one that does not start with a number, gives 0 and so an empty
        // response.
        const std::size_t n = size ? std::strtoull(size, nullptr, 10) : 0;
        req->setResponseContentType("application/octet-stream");
        req->setResponseContentLength(static_cast<unsigned long>(n));
        req->StartResponse();
        oreqstream out(*req);
        for (std::size_t sent = 0; sent < n;) {
            const std::size_t piece = std::min<std::size_t>(65536, n - sent);
            // Passing sent as the offset keeps the pattern unbroken across blocks: the second
            // block starts at 65536 % 251 = 25, just as one long string would.
            const std::string block = zebpattern::make(piece, sent);
            out.write(block.data(), static_cast<std::streamsize>(piece));
            sent += piece;
        }
        return 0;
    }

    std::string _name;
};

int main(int argc, char** argv)
{
    const char* host = argc > 1 ? argv[1] : nullptr;
    BulkService bulk("bulk");
    BulkService twin("bulk-twin");
    if (!bulk.RegisterService(host) || !twin.RegisterService(host)) {
        std::fprintf(stderr, "appapi_bulk_service: cannot register\n");
        return 1;
    }
    std::printf("registered\n");
    // Stdout is fully buffered when it goes to a file, so without the flush this line could stay
    // unseen while the service runs.
    std::fflush(stdout);
    ZEBimplIsReady();
    return 0;
}
