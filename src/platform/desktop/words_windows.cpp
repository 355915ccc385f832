/*
 * Supplies the Windows wording, including the refusals for file actions and the differences view.
 */
#include "platform/desktop/words.h"

namespace foldmatch::platform {

// Designated initializers must follow the field order in Words.
Words const WORDS{
    .enterFullFolderPath = "Enter a full {} folder path, for example D:\\Data.",
    .fileManagerNotStarted = "Explorer could not be started: {}",
    .fileActionsMissing = "Copying, deleting, Open in Explorer and Properties are not available in the Windows build yet.",
    .fileDifferencesMissing = "The differences view is not available in the Windows build yet.",
};

}
