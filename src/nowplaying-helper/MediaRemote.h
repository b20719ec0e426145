#pragma once
// The media framework as the now-playing helper binds it: plain C types and
// the prototypes of the functions it looks up by name. The framework is a
// shared library of its own, opened at run time (see NowPlayingHelper.cpp for
// where it lives); nothing here is linked.
//
// Conventions the helper relies on:
// - Every asynchronous call takes the caller's queue; the framework hands its
//   callback to `queue->async`, so the callback runs on that queue.
// - Every callback is a C function with a context pointer that is passed back
//   unchanged. Each call calls its callback at most once.
// - Dictionaries, client arrays, client objects and the strings they hold are
//   valid only while the callback runs; copy what is needed later.
// - The local origin and player paths are owned by the framework and stay
//   valid for the life of the process; nothing is released by the caller.
// - Notification names are data symbols: each symbol is a `const char*`
//   holding the name, posted on the process's local notification centre.
#include <cstddef>
#include <cstdint>

extern "C" {

struct MRQueue {
    // Runs `work(context)` later on the queue's thread, in FIFO order.
    void (*async)(MRQueue* queue, void (*work)(void* context), void* context);
};

enum MRValueType : int32_t {
    MRValueString = 1,  // `string`: NUL-terminated UTF-8
    MRValueNumber = 2,  // `number`
    MRValueDate = 3,    // `number`: seconds since 1970-01-01 00:00 UTC
    MRValueData = 4,    // `bytes`, `length`
    MRValueOther = 5,   // a value of some other kind; nothing is readable
};

struct MRValue {
    int32_t type;
    const char* string;
    double number;
    const unsigned char* bytes;
    size_t length;
};

struct MRDictionaryEntry {
    const char* key;
    MRValue value;
};

struct MRDictionary {
    size_t count;
    const MRDictionaryEntry* entries;
};

struct MRNowPlayingClient;  // opaque
struct MROrigin;            // opaque
struct MRPlayerPath;        // opaque

struct MRClientArray {
    size_t count;
    const MRNowPlayingClient* const* items;
};

// Command numbers of MRMediaRemoteSendCommand.
enum : uint32_t {
    MRCommandPlay = 0,
    MRCommandPause = 1,
    MRCommandTogglePlayPause = 2,
    MRCommandNextTrack = 4,
    MRCommandPreviousTrack = 5,
};

// The state MRMediaRemoteGetPlaybackStateForPlayer reports for a playing player.
constexpr uint32_t MRPlaybackStatePlaying = 1;

using MRInfoCallback = void (*)(const MRDictionary* info, void* context);
using MRIsPlayingCallback = void (*)(bool playing, void* context);
using MRPIDCallback = void (*)(int32_t pid, void* context);
using MRClientsCallback = void (*)(const MRClientArray* clients, void* context);
using MRPlaybackStateCallback = void (*)(uint32_t state, void* context);
using MRPlayerInfoCallback = void (*)(const MRDictionary* info, const void* error, void* context);

using MRRegisterForNowPlayingNotificationsFn = void (*)(MRQueue* queue);
using MRGetNowPlayingInfoFn = void (*)(MRQueue* queue, MRInfoCallback callback, void* context);
using MRGetNowPlayingApplicationIsPlayingFn = void (*)(MRQueue* queue, MRIsPlayingCallback callback,
                                                       void* context);
using MRGetNowPlayingApplicationPIDFn = void (*)(MRQueue* queue, MRPIDCallback callback,
                                                 void* context);
using MRSendCommandFn = bool (*)(uint32_t command, const void* options);
using MRSetElapsedTimeFn = void (*)(double seconds);
using MRGetNowPlayingClientsFn = void (*)(MRQueue* queue, MRClientsCallback callback,
                                          void* context);
using MRClientGetBundleIdentifierFn = const char* (*)(const MRNowPlayingClient* client);
using MRClientGetProcessIdentifierFn = int32_t (*)(const MRNowPlayingClient* client);
using MRGetLocalOriginFn = const MROrigin* (*)();
using MRPlayerPathCreateFn = const MRPlayerPath* (*)(const MROrigin* origin,
                                                     const MRNowPlayingClient* client,
                                                     const void* player);
using MRGetPlaybackStateForPlayerFn = void (*)(const MRPlayerPath* path, MRQueue* queue,
                                               MRPlaybackStateCallback callback, void* context);
using MRGetNowPlayingInfoForPlayerFn = void (*)(const MRPlayerPath* path, const void* options,
                                                MRQueue* queue, MRPlayerInfoCallback callback,
                                                void* context);

}  // extern "C"
