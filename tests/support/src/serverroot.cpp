// A server root laid out for olhttpd, and starting and stopping the server in it.
#include "testsupport.hpp"

namespace zebtest {

namespace {

// Replaces the occurrences of from in place, left to right. from must not be empty: find would
// match at each position and the loop would not end.
void replaceAll(std::string &text, const std::string &from, const std::string &to)
{
    // The search resumes behind the inserted text, so a replacement that contains from is not
    // expanded again: "a" to "aa" in "ba" matches at 1, goes on at 3 and stops with "baa".
    for (size_t pos = 0; (pos = text.find(from, pos)) != std::string::npos; pos += to.size())
        text.replace(pos, from.size(), to);
}

} // namespace

ServerRoot::ServerRoot(const std::string &serverId)
    : dir_("zebroot"), root_(dir_.path()), id_(serverId), port_(freePort())
{
    // The folders exist from construction on, so a test can add documents before the first start.
    // The two config files are not written until start calls writeConfig.
    makeDirs(configDir());
    makeDirs(logsDir());
    makeDirs(docsDir());
    makeDirs(root_ + "/zeb/NameService");
    objConf_ = defaultObjConf();
}

ServerRoot::~ServerRoot()
{
    // This body runs before the members are destroyed, so the server is told to end while its
    // folders still exist; dir_ removes the tree afterwards.
    server_.stop(5s);
}

std::string ServerRoot::instanceDir() const { return root_ + "/https-" + id_; }
std::string ServerRoot::configDir() const { return instanceDir() + "/config"; }
std::string ServerRoot::logsDir() const { return instanceDir() + "/logs"; }
std::string ServerRoot::docsDir() const { return root_ + "/docs"; }
std::string ServerRoot::errorLogPath() const { return logsDir() + "/errors"; }

void ServerRoot::setSetting(const std::string &key, const std::string &value)
{
    // settingOrder_ takes a key once, at its first use, while settings_ keeps the latest value.
    // Setting A, B, then A again writes A before B, with A's second value.
    if (!settings_.count(key))
        settingOrder_.push_back(key);
    settings_[key] = value;
    // start probes port_, so a numeric Port has to reach it too. A value with other characters
    // still goes into server.conf but leaves port_ as it was.
    if (key == "Port" && !value.empty() && value.find_first_not_of("0123456789") == std::string::npos)
        port_ = std::stoi(value);
}

void ServerRoot::setObjConf(const std::string &text) { objConf_ = text; }

std::string ServerRoot::defaultObjConf() const
{
    // The @DOCS@ marker stays in the stored text; writeConfig puts the real path in when it writes
    // obj.conf.
    return "<Object name=\"default\">\n"
           "NameTrans fn=\"document-root\" root=\"@DOCS@\"\n"
           "PathCheck fn=\"unix-uri-clean\"\n"
           "ObjectType fn=\"type-by-extension\"\n"
           "Service fn=\"send-file\"\n"
           "</Object>\n";
}

void ServerRoot::addDocument(const std::string &relative, const std::string &content)
{
    std::string path = docsDir() + "/" + relative;
    // The path has at least the slash added after docsDir(), so rfind finds one even for a bare
    // file name. For "a/b.html" the folder docs/a is made first.
    size_t slash = path.rfind('/');
    makeDirs(path.substr(0, slash));
    writeFile(path, content);
}

// Runs on each start and rewrites both files whole, so settings changed between two starts take
// effect at the next one.
void ServerRoot::writeConfig()
{
    // Defaults first; setSetting replaces a default in place or adds a line.
    std::vector<std::pair<std::string, std::string>> lines{
        {"Port", std::to_string(port_)}, {"Address", "127.0.0.1"},   {"ServerID", id_},
        {"ServerName", "127.0.0.1"},     {"DocumentRoot", docsDir()}, {"ErrorLog", errorLogPath()},
        {"LogDegree", "7"}};
    for (auto &key : settingOrder_) {
        bool replaced = false;
        for (auto &l : lines)
            if (l.first == key) {
                l.second = settings_[key];
                replaced = true;
            }
        if (!replaced)
            lines.emplace_back(key, settings_[key]);
    }
    std::string conf = "# written by the test support library\n";
    for (auto &l : lines)
        conf += l.first + " " + l.second + "\n";
    writeFile(configDir() + "/server.conf", conf);

    std::string obj = objConf_;
    replaceAll(obj, "@DOCS@", docsDir());
    replaceAll(obj, "@ROOT@", root_);
    replaceAll(obj, "@LIB@", libDir());
    replaceAll(obj, "@BIN@", binDir());
    writeFile(configDir() + "/obj.conf", obj);
}

bool ServerRoot::start(std::chrono::milliseconds timeout, const std::vector<std::string> &extraArgs,
                       const std::vector<std::string> &extraEnv)
{
    writeConfig();
    Process::Options o;
    o.workdir = configDir();
    // Both streams share one file, which serverOutput reads back and start searches for the ready
    // line.
    o.stdoutPath = logsDir() + "/server.out";
    o.stderrPath = logsDir() + "/server.out";
    o.env = extraEnv;
    std::vector<std::string> args{"-d", configDir()};
    args.insert(args.end(), extraArgs.begin(), extraArgs.end());
    if (launcher_.empty()) {
        server_ = Process::spawn(programPath("olhttpd"), args, o);
    } else {
        // The launcher's first element is the program to run and the rest are its own arguments,
        // followed by the server and its arguments: {"x", "-q"} runs x -q olhttpd -d and the
        // config folder.
        std::vector<std::string> launched(launcher_.begin() + 1, launcher_.end());
        launched.push_back(programPath("olhttpd"));
        launched.insert(launched.end(), args.begin(), args.end());
        server_ = Process::spawn(launcher_.front(), launched, o);
    }
    const bool probePort = launcher_.empty();
    // Ready when this server said so and its port answers (another process holding the port
    // must not pass for ours).
    int port = port_;
    Process &p = server_;
    std::string ready = "olhttpd: ready on ";
    bool up = waitUntil(
        [&] {
            // A child that has ended can't become ready, so the wait stops early; the running()
            // test in the return statement then turns this into false.
            if (!p.running())
                return true;
            // The port gets a very short wait of its own, because the outer waitUntil does the
            // repeating.
            return serverOutput().find(ready) != std::string::npos &&
                   (!probePort || waitForPort(port, std::chrono::milliseconds(1)));
        },
        timeout);
    return up && server_.running();
}

int ServerRoot::stop(std::chrono::milliseconds grace) { return server_.stop(grace); }

std::string ServerRoot::errorLog() const { return readFile(errorLogPath()); }

std::string ServerRoot::serverOutput() const { return readFile(logsDir() + "/server.out"); }

} // namespace zebtest
