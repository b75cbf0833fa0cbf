// One run's work on the object configuration as one step: the file is locked from the
// first read to the write of all the run's edits, so other runs see it before or after
// this run, never in between, and a failure part way writes nothing.
#pragma once

#include "objconf.hpp"

#include <functional>
#include <string>

namespace vorpalix {

// The object configuration as this run sees it. The first call locks the file and reads
// it; the lock is kept until commit_changes (or end_transaction, or the end of the
// process). Throws ConfError when the file cannot be locked or read.
const ObjConf &conf_in_transaction();

// Applies change to the run's copy; the file is not written yet. A change that throws
// ConfError leaves the copy as it was.
void edit_in_transaction(const std::function<bool(ObjConf &)> &change);

// True when the run holds edits that are not written yet.
bool changes_pending();

// Writes a change-log line to the log at path, open as fd: at once, or, while the run
// holds edits not yet written, after they are written. Takes the descriptor.
void write_log_line(int fd, const std::string &path, const std::string &line);

// Writes obj.conf once when the run edited it, then the deferred change-log lines, and
// releases the lock. Ends the run with an error page when a write fails.
void commit_changes();

// Releases the lock; edits not written by commit_changes are dropped.
void end_transaction();

// True once this run has rewritten obj.conf.
bool conf_written();

} // namespace vorpalix
