// The server's error log: one line per report, written whole under a lock.
#include "hostinternal.hpp"

#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <mutex>
#include <string>

namespace {

// Formats reports and appends them to the error log, or to standard error while no file is open.
// The INTlog functions turn their arguments into one text, and writeLine drops it if its degree is
// above the limit, else adds time, degree and process id, escapes it and writes it. This mutex
// covers the switch of logFile as well as the write itself, so a file cannot be closed while
// another thread is writing to it.
std::mutex logLock;
FILE *logFile = nullptr; // null: standard error
// Larger degrees are less severe: a report passes when its degree is at most this value.
int maxDegree = LOG_DEGREE_INFORM;

const char *degreeName(int degree)
{
    switch (degree) {
    case LOG_DEGREE_CATASTROPHE: return "catastrophe";
    case LOG_DEGREE_SECURITY: return "security";
    case LOG_DEGREE_FAILURE: return "failure";
    case LOG_DEGREE_WARN: return "warning";
    case LOG_DEGREE_MISCONFIG: return "config";
    case LOG_DEGREE_INFORM: return "info";
    // Numbers outside the named degrees still get a label: zero and below count as the most
    // severe, the rest as verbose.
    default: return degree <= 0 ? "catastrophe" : "verbose";
    }
}

// Control characters of a report are written escaped (\n, \r, \t, else \xHH), so text
// from a request or a service (a path, a LogError message) can never start a line of its
// own. Line ends closing the report are dropped first; nothing else is changed, so a
// report is escaped exactly once, here.
void appendEscaped(std::string &line, const std::string &text)
{
    size_t end = text.size();
    while (end > 0 && (text[end - 1] == '\n' || text[end - 1] == '\r'))
        --end;
    static const char hex[] = "0123456789abcdef";
    for (size_t i = 0; i < end; ++i) {
        // Unsigned, so that bytes from 0x80 up compare as large values and pass unchanged, as in
        // UTF-8 text; a negative char would be taken for a control character and would index hex
        // wrongly.
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c != 0x7f) {
            line += static_cast<char>(c);
            continue;
        }
        line += '\\';
        if (c == '\n' || c == '\r' || c == '\t') {
            line += c == '\n' ? 'n' : c == '\r' ? 'r' : 't';
        } else {
            line += 'x';
            // The high half comes first: byte 0x1b becomes \x1b.
            line += hex[c >> 4];
            line += hex[c & 0xf];
        }
    }
}

// Answers 0 when the line was written and also when its degree filtered it out; -1 means that
// fwrite took fewer bytes than the line has.
int writeLine(int degree, const std::string &text)
{
    if (degree > maxDegree)
        return 0;
    char stamp[64];
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    std::strftime(stamp, sizeof stamp, "%d/%b/%Y:%H:%M:%S", &tm);
    std::string line = "[";
    line += stamp;
    line += "] ";
    line += degreeName(degree);
    line += " (";
    line += std::to_string(static_cast<long>(getpid()));
    line += "): ";
    appendEscaped(line, text);
    line += '\n';
    // Taken only now, so threads format in parallel and wait for each other just for the output.
    std::lock_guard<std::mutex> g(logLock);
    FILE *f = logFile ? logFile : stderr;
    size_t n = std::fwrite(line.data(), 1, line.size(), f);
    // Pushes the line out of the stdio buffer at once, so it does not sit there if the process
    // dies.
    std::fflush(f);
    return n == line.size() ? 0 : -1;
}

std::string format(const char *fmt, va_list ap)
{
    if (!fmt)
        return std::string();
    char small[1024];
    va_list copy;
    // The first vsnprintf uses up the list it is given, and a long text needs a second pass over
    // the same arguments.
    va_copy(copy, ap);
    int n = std::vsnprintf(small, sizeof small, fmt, copy);
    va_end(copy);
    if (n < 0)
        return std::string();
    // n leaves out the closing NUL: 1023 characters still fit in small, while 1024 were cut off
    // and are formatted again.
    if (static_cast<size_t>(n) < sizeof small)
        return std::string(small, static_cast<size_t>(n));
    // One byte more for the NUL that vsnprintf writes; the resize below takes it off again.
    std::string big(static_cast<size_t>(n) + 1, '\0');
    std::vsnprintf(&big[0], big.size(), fmt, ap);
    big.resize(static_cast<size_t>(n));
    return big;
}

} // namespace

namespace olhost {

bool openErrorLog(const std::string &path, std::string &error)
{
    // Opened before the old file is given up, so a failure leaves the current log in use. The mode
    // appends and closes the descriptor on exec, keeping it from programs the server starts.
    FILE *f = std::fopen(path.c_str(), "ae");
    if (!f) {
        error = "cannot open error log " + path;
        return false;
    }
    std::lock_guard<std::mutex> g(logLock);
    if (logFile)
        std::fclose(logFile);
    logFile = f;
    return true;
}

void setLogDegree(int degree)
{
    std::lock_guard<std::mutex> g(logLock);
    maxDegree = degree;
}

void closeErrorLog()
{
    std::lock_guard<std::mutex> g(logLock);
    if (logFile)
        std::fclose(logFile);
    // Later reports go to standard error, and a second close finds nothing to do.
    logFile = nullptr;
}

} // namespace olhost

extern "C" {

int INTlog_ereport(int degree, const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    std::string text = format(fmt, ap);
    va_end(ap);
    return writeLine(degree, text);
}

// Puts the request and the reporting function before the message, as in "for host H trying to GET
// /a, F reports: text". The request part needs both sn and rq, and a value not found shows as "?".
// The caller keeps ap and ends it.
int INTlog_verror(int degree, const char *func, Session *sn, Request *rq, const char *fmt,
                  va_list ap)
{
    std::string text;
    if (sn && rq) {
        const char *ip = INTpblock_findval("ip", sn->client);
        const char *method = INTpblock_findval("method", rq->reqpb);
        const char *uri = INTpblock_findval("uri", rq->reqpb);
        text += "for host ";
        text += ip ? ip : "?";
        text += " trying to ";
        text += method ? method : "?";
        text += " ";
        text += uri ? uri : "?";
        text += ", ";
    }
    if (func && *func) {
        text += func;
        text += " reports: ";
    }
    text += format(fmt, ap);
    return writeLine(degree, text);
}

int INTlog_error(int degree, const char *func, Session *sn, Request *rq, const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    int rc = INTlog_verror(degree, func, sn, rq, fmt, ap);
    va_end(ap);
    return rc;
}

} // extern "C"
