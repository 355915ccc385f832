#pragma once

// The action journal's records read back, for the history and the undo (the POSIX backend).

#include "platform/fs/journal_format.h"
#include "platform/fs/undo.h"

#include <string>
#include <vector>

namespace foldmatch::platform {

// A record as the history lists it, and as its lines read.
struct RecordRead {
    ActionRecord entry;
    journal_format::Record record;
};

// The whole text of the open record `fd`, read from its start.
std::string readRecordText(int fd);

// The path of the record `id`.
std::string recordPath(std::string const& id);

// Every record that reads, newest first, each with which undo took it back and whether it can be undone.
std::vector<RecordRead> readAllRecords();

}
