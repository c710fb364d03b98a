#pragma once
// Sentences about a whole tale that several screens and roads show (beside the file
// readers' kNotATaleFile in zip/tale_file_errors.h). Tests compare with these names, so a
// changed sentence changes everywhere at once.

// A tale that could not be opened for reading or playing, for any reason without its own
// sentence.
inline constexpr const char *kCouldNotOpenTale = "Could not open that tale.";
// A chosen tale file that is gone or cannot be read.
inline constexpr const char *kCouldNotReadTale = "Could not read that tale.";
// A linked or shared tale that did not arrive.
inline constexpr const char *kCouldNotDownloadTale = "Could not download that tale.";
// A tale asked for by id that the library does not hold (deleted, or a forged id).
inline constexpr const char *kTaleNotOnDevice = "That tale is not on this device.";
