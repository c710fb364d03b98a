#pragma once
// Sentences of the Drive and sign-in roads that several of their layers throw or show.
// Tests compare with these names, so a changed sentence changes everywhere at once.

// Drive is used while no account is linked (or its link was withdrawn).
inline constexpr const char *kLinkDriveInSettings = "Link Google Drive in Settings.";
// Drive refused or cut an upload.
inline constexpr const char *kDriveUploadFailed = "Drive upload failed.";
// The browser's sign-in ended without a usable answer.
inline constexpr const char *kSignInNotFinished = "Google sign-in did not finish.";
