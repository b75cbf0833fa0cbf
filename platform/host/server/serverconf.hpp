// server.conf: "Key value" lines.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace olhttpd {

struct ServerConf {
    int port = 80;
    std::string address = "127.0.0.1";
    std::string serverId;
    std::string serverName;
    std::string serverRoot;
    std::string documentRoot;
    std::string errorLog;
    std::string mimeTypes;          // type table: "mime.types" in the config folder unless set
    bool mimeTypesOptional = false; // the default table: its absence is no error
    int logDegree = 6;
    int maxThreads = 128;
    int maxProcs = 1;
    int readTimeout = 30;
    int requestTimeout = 30; // seconds for a request's whole head and body
    int sendTimeout = 60;    // seconds a write to a client may make no progress
    int keepAliveTimeout = 15;
    int maxHeaderSize = 16384;
    int maxHeaders = 100;
    int listenQueue = 128;
    // Every line in file order (known keys too): the server-wide settings.
    std::vector<std::pair<std::string, std::string>> settings;
};

// Reads path; relative paths in it are taken from configDir (absolute). On failure
// answers false with error "FILE:LINE: message" (or "FILE: message").
bool readServerConf(const std::string &path, const std::string &configDir, ServerConf &conf,
                    std::string &error);

} // namespace olhttpd
