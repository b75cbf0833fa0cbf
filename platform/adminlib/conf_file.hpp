// The object configuration file on disk.
#pragma once

#include "objconf.hpp"

#include <functional>
#include <string>

namespace vorpalix {

// The file's bytes; throws ConfError when it cannot be read.
std::string read_conf_file(const std::string &path);

// Holds an exclusive lock on the file's directory, reads the file and passes its model to
// edit. When edit answers true the new contents are written to a temporary file in the
// same directory with the old file's mode and owner and renamed over it, so a reader sees
// either the old or the new file. Answers whether the file was rewritten; throws ConfError
// (nothing written) on failure.
bool edit_conf_file(const std::string &path, const std::function<bool(ObjConf &)> &edit);

} // namespace vorpalix
