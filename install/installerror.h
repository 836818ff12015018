#pragma once

/// The codes with which the stages of an installation end: the error of DownloadTask::done()
/// and UnzipWorker::done(), and what the install page reports to the user together with the
/// stage's message. Publishers look failures up by these numbers (the README's table of error
/// codes), so a number keeps its meaning for good; 0 is success. The messages are written and
/// translated where the failure is found, in the context of the class that finds it.
namespace InstallError {
enum Code : int {
    None = 0,
    // "Target dir is not exist." (install page) or "The target dir is not exist." (worker)
    TargetDirMissing = 1,
    // "Failed to copy files."
    CopyFailed = 2,
    // The network's own error text.
    DownloadFailed = 3,
    // "Can't open the local file."
    LocalFileUnwritable = 4,
    // "Failed to create unzip dir."
    UnzipDirFailed = 5,
    // "The install zip is not exist."
    PackageMissing = 6,
    // "Failed to unzip install zip."
    UnzipFailed = 7,
    // "The install zip is damaged."
    PackageDamaged = 8,
    // "The package does not contain <programName>.": the copy is complete, but the program
    // that the entries and Launch would start is not in the install directory.
    ProgramMissing = 9,
    // "A file of the earlier installation is in use; it was left as it was." (worker): the
    // update was refused part-way and every earlier file put back.
    FilesInUse = 10,
};
} // namespace InstallError
