#pragma once
// The clean-up of sent Drive copies whose keep period has passed. The home screen runs it
// at start-up; the app also runs it after every browser sign-in, because the desktop keeps
// no sign-in across runs and the start-up clean-up alone would never reach Drive.

#include <QCoroTask>
#include <memory>

class TaleDriveService;

// Deletes the due copies when the keep setting is on, an account was linked and a sign-in
// can be resumed without asking the user. A copy is forgotten once its delete succeeded or
// Drive no longer has it; the others are tried again next time.
QCoro::Task<> cleanDueDriveCopies(std::shared_ptr<TaleDriveService> drive);

// The same, started without waiting; a failure is logged, never thrown.
void startDueDriveCleanUp(std::shared_ptr<TaleDriveService> drive);
