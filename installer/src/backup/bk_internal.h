// Helpers shared by the backup tree's sources.
#ifndef ZEB_INSTALLER_BK_INTERNAL_H
#define ZEB_INSTALLER_BK_INTERNAL_H

#include <string>

#include "adm_bk.h"

// BACKUPDIR/NAME.VERSION of a file of the tree.
std::string bk_copyPath(const ADM_bkTree* tree, int file, int version);
// A malloc copy of text that ends with exactly one newline; newlines inside it become
// blanks, so the text stays on its record's line. Null when memory is short.
char* bk_lineText(const char* text);
// Copies from to to, following a link at either only outside the tree's backup folder
// (and there only under the rule of replace_file.h); a new file gets newFileMode, else
// from's permission bits. 0 or errno.
int bk_copy(const ADM_bkTree* tree, const std::string& from, const std::string& to, int newFileMode = -1);
// Version of the file in the tag, or 0 when the tag has no entry for it.
int bk_versionIn(const ADM_bkTag& tag, int file);
// Reads the settings, file records and tags of the open backups.conf into the tree.
void bk_readConf(ADM_bkTree* tree);

#endif
