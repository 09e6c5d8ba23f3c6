#pragma once
// An SQLite file system that ends the process with SIGKILL at a chosen file operation, so that a
// test can stop a writer at every step a kill can fall between.

namespace helper {

// Registers the file system as the default one. Every operation that changes what is on disk
// (an open that may create a file, a write, a truncation, a sync, a deletion) counts from 1; the
// one numbered `killAt` is not carried out and the process is killed instead, except a write
// when `tornWrite` is set: then the first half of its bytes is written before the kill.
void InstallKillAtIoVfs(long killAt, bool tornWrite);

// The number of counted operations so far.
long CountedIoOperations();

}  // namespace helper
