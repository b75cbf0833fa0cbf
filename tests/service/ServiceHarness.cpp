/*
 * Brings up a private omniNames for a test and starts service programs that find it through an IOR
 * file under a temporary root. The constructor first reserves a port that refuses connections,
 * then tries up to three times to start omniNames, bind the context WAS and write the IOR file.
 * startService passes the root to a program through its environment and polls resolve until the
 * wanted names are bound. Both work through _ctx, so a test must see ok() true before it uses
 * them.
 */
#include "ServiceHarness.hpp"

#include "iiop/orbinit.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// A loopback port held bound without listening: nobody else can take it, and a
// connection to it is refused at once.
int holdClosedPort(int& fd)
{
    fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // sin_port is still zero here, so the kernel picks a free port at bind, and getsockname reads
    // back which one.
    socklen_t len = sizeof a;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0)
        return 1;   // port 1: nothing listens there either
    return ntohs(a.sin_port);
}

} // namespace

NamingHarness::NamingHarness()
{
    _closedPort = holdClosedPort(_closedFd);   // the HTTP lookup fails at once
    zebtest::makeDirs(_root.file("zeb/NameService"));
    // A port found free may be taken by a parallel test before omniNames binds it:
    // then omniNames ends at once, and another port is tried.
    for (int attempt = 0; attempt < 3 && !_ok; ++attempt)
        _ok = startNames(attempt);
}

bool NamingHarness::startNames(int attempt)
{
    using namespace zebtest;
    _names.stop();
    _port = freePort();
    // Each attempt gets its own log directory, because omniNames refuses -start where a log
    // already exists.
    const std::string logdir = _root.file("names" + std::to_string(attempt));
    makeDirs(logdir);
    Process::Options opt;
    opt.stdoutPath = logdir + "/out";
    opt.stderrPath = logdir + "/err";
    const std::string port = std::to_string(_port);
    _names = Process::spawn("/usr/bin/omniNames",
                            {"-start", port, "-logdir", logdir, "-ORBendPoint",
                             "giop:tcp:127.0.0.1:" + port},
                            opt);
    // An open port alone proves little, since another process may have taken it; our own omniNames
    // must also still be running.
    if (!waitForPort(_port) || !_names.running())
        return false;

    CORBA::ORB_ptr orb = orbinit(0, nullptr);
    CORBA::Object_var obj = orb->string_to_object(("corbaloc::127.0.0.1:" + port + "/NameService").c_str());
    try {
        _ctx = CosNaming::NamingContext::_narrow(obj.in());
        if (CORBA::is_nil(_ctx.in()))
            return false;
        CosNaming::Name was;
        was.length(1);
        was[0].id = CORBA::string_dup("WAS");
        was[0].kind = CORBA::string_dup("");
        CosNaming::NamingContext_var ctx = _ctx->bind_new_context(was);
    } catch (const CORBA::Exception&) {
        return false;   // somebody else answers on the port
    }
    // Written last, so the IOR file exists only once WAS is bound.
    CORBA::String_var ior = orb->object_to_string(_ctx.in());
    writeFile(_root.file("zeb/NameService/https-test.IOR"), ior.in());
    return true;
}

NamingHarness::~NamingHarness()
{
    _names.stop();
    if (_closedFd >= 0)
        ::close(_closedFd);
}

zebtest::Process NamingHarness::startService(const std::string& program,
                                             const std::vector<std::string>& names,
                                             std::vector<std::string> args)
{
    zebtest::Process::Options opt;
    opt.env = {"OL_SERVER_ROOT=" + root(), "OL_SERVER_ID=https-test"};
    // Without a slash rfind gives npos, and npos + 1 wraps to 0, so a bare name is kept whole.
    // serviceLog must derive the same base to find the files.
    const std::string base = program.substr(program.rfind('/') + 1);
    opt.stdoutPath = _root.file(base + ".out");
    opt.stderrPath = _root.file(base + ".err");
    if (args.empty())
        args.push_back("127.0.0.1:" + std::to_string(_closedPort));
    zebtest::Process p = zebtest::Process::spawn(
        program.find('/') == std::string::npos ? zebtest::programPath(program) : program, args, opt);
    // The names are waited for in turn, up to 30 seconds each. A program that ends early stops the
    // wait, and no failure is reported here: the caller has to check the returned process.
    for (const auto& name : names)
        zebtest::waitUntil(
            [&] {
                CORBA::Object_var o = resolve(name);
                return !CORBA::is_nil(o.in()) || !p.running();
            },
            std::chrono::seconds(30));   // generous: sanitizer builds under ctest -j start slowly
    return p;
}

// The caller owns the returned reference. A name that is not bound raises NotFound, which becomes
// nil here, so startService can poll.
CORBA::Object_ptr NamingHarness::resolve(const std::string& name)
{
    CosNaming::Name n;
    n.length(2);
    n[0].id = CORBA::string_dup("WAS");
    n[0].kind = CORBA::string_dup("");
    n[1].id = CORBA::string_dup(name.c_str());
    n[1].kind = CORBA::string_dup("");
    try {
        return _ctx->resolve(n);
    } catch (const CORBA::Exception&) {
        return CORBA::Object::_nil();
    }
}

std::string NamingHarness::serviceLog(const std::string& program) const
{
    const std::string base = program.substr(program.rfind('/') + 1);
    return zebtest::readFile(_root.file(base + ".out")) + zebtest::readFile(_root.file(base + ".err"));
}
