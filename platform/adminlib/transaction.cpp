// The run's transaction on the object configuration: its lock, its copy, its pending
// change-log lines.
#include "transaction.hpp"

#include "conf_file.hpp"
#include "session.hpp"

#include <cerrno>
#include <cstring>
#include <memory>
#include <unistd.h>
#include <vector>

namespace vorpalix {
namespace {

// Keeps one run's locked file, edited copy and waiting log lines in a single shared object. The
// first read takes the lock and loads the copy, edits change only the copy, and commit_changes
// writes the file before the log lines, so the log does not report edits that failed to reach the
// file. Each waiting line owns an open descriptor, closed either by writing the line or by
// dropping it when the transaction ends.
struct LogLine {
    int fd;
    std::string path;
    std::string line;
};

struct Transaction {
    std::unique_ptr<LockedConfFile> file; // holds the lock while set
    ObjConf conf;
    bool dirty = false;
    std::vector<LogLine> log;
};

Transaction current;
bool written = false;

void close_log_lines()
{
    for (const LogLine &l : current.log)
        ::close(l.fd);
    current.log.clear();
}

// Writes and closes; answers "" or what failed. One write with O_APPEND keeps lines of
// concurrent writers whole.
std::string write_and_close(const LogLine &l)
{
    ssize_t n = ::write(l.fd, l.line.data(), l.line.size());
    // A short write sets no errno, so it is reported as an I/O error.
    int err = n < 0 ? errno : EIO;
    ::close(l.fd);
    if (n == static_cast<ssize_t>(l.line.size()))
        return "";
    return "change log " + l.path + " could not be written: " + std::strerror(err);
}

} // namespace

const ObjConf &conf_in_transaction()
{
    if (!current.file) {
        auto file = std::make_unique<LockedConfFile>(current_config().obj_conf);
        current.conf = ObjConf(file->contents());
        current.dirty = false;
        // Set last: if reading or parsing throws, no transaction is left half open and the next
        // call starts afresh.
        current.file = std::move(file);
    }
    return current.conf;
}

void edit_in_transaction(const std::function<bool(ObjConf &)> &change)
{
    // The change works on a second copy, which is dropped when it throws or answers false.
    ObjConf next = conf_in_transaction();
    if (change(next)) {
        current.conf = std::move(next);
        current.dirty = true;
    }
}

bool changes_pending() { return current.file && current.dirty; }

void write_log_line(int fd, const std::string &path, const std::string &line)
{
    if (changes_pending()) {
        current.log.push_back({fd, path, line});
        return;
    }
    std::string failed = write_and_close({fd, path, line});
    if (!failed.empty())
        fail("The " + failed);
}

void commit_changes()
{
    if (changes_pending()) {
        try {
            current.file->replace(current.conf.bytes());
        } catch (const ConfError &e) {
            fail(std::string("The object configuration could not be written: ") + e.what());
        }
        // Set before the log is written, so that a log failure below is not reported as "Nothing
        // was changed."
        written = true;
        current.dirty = false;
    }
    // Moving the lines out keeps end_transaction from closing their descriptors a second time.
    std::vector<LogLine> lines = std::move(current.log);
    current.log.clear();
    std::string failed;
    // Goes on after a failure, because each descriptor still has to be closed; only the first
    // failure is reported.
    for (const LogLine &l : lines) {
        std::string result = write_and_close(l);
        if (failed.empty())
            failed = result;
    }
    end_transaction();
    if (!failed.empty())
        fail((written ? "obj.conf was changed, but the " : "The ") + failed);
}

void end_transaction()
{
    close_log_lines();
    current.file.reset();
    current.conf = ObjConf();
    current.dirty = false;
}

bool conf_written() { return written; }

} // namespace vorpalix
