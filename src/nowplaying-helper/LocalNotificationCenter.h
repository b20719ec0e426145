#pragma once
// The process's default local notification centre, shared by the now-playing
// helper (which observes) and the media framework (which posts). It is a
// shared library of its own so that both, each opened privately, meet in one
// centre, the way both would use the platform's one default centre.
//
// Guarantees:
// - Observers are called on the posting thread, synchronously, in the order
//   they were added; there is no sender filter and no queue.
// - Posting takes a snapshot of the observers first, so an observer may add
//   observers or post again without deadlock; observers added during a post
//   see only later posts.
// - Observers stay for the life of the process.

extern "C" {

using VelkaNotificationObserver = void (*)(const char* name, void* context);

__attribute__((visibility("default"))) void VelkaNotificationCenterAddObserver(
    const char* name, VelkaNotificationObserver observer, void* context);

__attribute__((visibility("default"))) void VelkaNotificationCenterPost(const char* name);

}  // extern "C"
