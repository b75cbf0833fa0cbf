// A service written with the class interface: it answers the fields of a form (the
// posted body and the query string), decoded, one per line.
//
//   formecho [host:port [ORB options...]]
//
// registers as "formecho" with the web server at host:port; the ORB options that follow
// go to the process's ORB (formecho 10.0.0.1:8080 -OAipaddr 10.0.0.2 on another host).
#include <iiop/ULMSrvPI.hpp>
#include <iiop/formHandler.h>
#include <iiop/reqstrm.hpp>

#include <cstdio>

class FormEcho : public ZEBWebApplicationService {
public:
    // Everything after host:port in argv is for the ORB.
    FormEcho(int argc, char** argv)
        : ZEBWebApplicationService("formecho", argc > 2 ? argc - 2 : 0, argc > 2 ? argv + 2 : nullptr)
    {
    }

    char* getServiceInfo() override { return StringDup("formecho: lists the fields of a form"); }

    long Run(ZEBServerRequest* request) override
    {
        FormHandler form(request);       // reads a posted body, if any
        form.ParseQueryString();          // and adds the fields of the query string

        request->setResponseStatus(200, "OK");
        request->setResponseContentType("text/plain; charset=utf-8");
        request->StartResponse();

        oreqstream out(*request);
        const char* name;
        const char* value;
        form.InitIterator();
        while (form.Next(name, value))
            out << name << ": " << value << '\n';
        return 0;
    }
};

int main(int argc, char** argv)
{
    const char* host = argc > 1 ? argv[1] : nullptr;
    FormEcho service(argc, argv);
    if (!service.RegisterService(host)) {
        std::fprintf(stderr, "formecho: cannot register with the naming service\n");
        return 1;
    }
    std::printf("formecho: registered as WAS/formecho\n");
    std::fflush(stdout);
    ZEBimplIsReady();   // serves requests; does not return
    return 0;
}
