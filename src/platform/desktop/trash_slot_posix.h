#pragma once

#include "base/result.h"
#include "platform/fs/fd.h"
#include "platform/fs/journal.h"

#include <functional>
#include <string>

namespace foldmatch::platform {

// A place held in the trash of an entry's volume for one entry (the POSIX backend's file actions only):
// its info file is written under a name that is free in files/, so that the entry itself can then go
// there by one link or one rename (which must not replace: the name may be taken meanwhile). Until the
// entry is there, a cut-off run leaves an info file without its entry, which the journal's recovery
// removes; release() takes the place back.
struct TrashSlot {
    Fd files; // the trash's files/ folder
    std::string name; // the free name in it
    TrashedAs where; // absolute paths, for the journal
    Fd info; // the trash's info/ folder
    std::string infoName;
    Journal::Step step = 0; // the journal's step for the move, begun before the info file was made

    void release();
};

// Writes the journal's step for the move of the entry to the trash as `where`, and returns it.
using TrashStep = std::function<Journal::Step(TrashedAs const&)>;

// Holds a place in the trash of the volume of the entry `name` in the open folder `parent` (`path` names
// it in messages). The trash is on the entry's own mount, so a rename or link reaches it. With a journal,
// `record` writes the move's step before each info file is made, so that a cut right after it finds the
// file named; the step of a place not taken is marked done here, that of the place held is the caller's
// to end. Fails with "Cannot move {path} to the trash: {text}"; ENOENT as its code when the volume has no
// usable trash.
Result<TrashSlot> reserveTrashSlot(int parent, std::string const& name, std::string const& path, Journal* journal, TrashStep const& record);

}
