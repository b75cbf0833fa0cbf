// A request wrapper that answers from memory instead of calling the web server, so
// the streams and the form handler can be tested without an ORB round trip.
#pragma once

#include "iiop/ULMSrvPI.hpp"

#include <algorithm>
#include <map>
#include <string>
#include <vector>

class FakeRequest : public ZEBServerRequest {
public:
    std::map<std::string, std::string> info;      // request variables
    std::map<std::string, std::string> headers;   // request headers
    std::string body;                              // what the client sends
    std::size_t bodyPos = 0;
    std::size_t deliverAtMost = ~std::size_t(0);   // bytes per ReadClient at most
    std::vector<unsigned> readAsks;                // buffsize of every ReadClient
    std::vector<std::string> writes;               // every WriteClient's bytes
    std::vector<std::string> logs;                 // every LogError: "degree func: msg"

    std::string written() const
    {
        std::string all;
        for (const auto& w : writes)
            all += w;
        return all;
    }

    ZEBReturnType getRequestInfo(const char* name, char*& value) override
    {
        return lookup(info, name, value);
    }
    ZEBReturnType getRequestHeader(const char* name, char*& value) override
    {
        return lookup(headers, name, value);
    }
    long ReadClient(unsigned char* buffer, unsigned int buffsize) override
    {
        readAsks.push_back(buffsize);
        std::size_t n = std::min<std::size_t>({buffsize, body.size() - bodyPos, deliverAtMost});
        std::copy_n(body.data() + bodyPos, n, buffer);
        bodyPos += n;
        return static_cast<long>(n);
    }
    ZEBReturnType LogError(long degree, const char* func, const char* msg, ZEBBool) override
    {
        logs.push_back(std::to_string(degree) + " " + func + ": " + msg);
        return ZEBSPISuccess;
    }
    long WriteClient(const unsigned char* buffer, unsigned int buffsize) override
    {
        writes.emplace_back(reinterpret_cast<const char*>(buffer), buffsize);
        return 1;
    }

private:
    static ZEBReturnType lookup(const std::map<std::string, std::string>& m, const char* name,
                                char*& value)
    {
        value = nullptr;
        auto it = m.find(name);
        if (it == m.end())
            return ZEBSPIFailure;
        value = CORBA::string_dup(it->second.c_str());
        return ZEBSPISuccess;
    }
};
