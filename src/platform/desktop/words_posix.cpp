/*
 * Supplies the POSIX wording, leaving both "missing" texts empty.
 */
#include "platform/desktop/words.h"

namespace foldmatch::platform {

// Without the header's extern, this const would have internal linkage.
Words const WORDS{
    .enterFullFolderPath = "Enter a full {} folder path, for example ~/Documents.",
    .fileManagerNotStarted = "The file manager could not be started: {}",
    .fileActionsMissing = {},
    .fileDifferencesMissing = {},
};

}
