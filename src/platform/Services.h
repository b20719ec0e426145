#pragma once
// The platform the application lives on: one reference to each service a
// composition root builds (the Linux desktop's or the simulated Mac's), and
// the few a root may lack as pointers. Every service outlives the record and
// whatever it is handed to.
//
// A root names every member it sets (designated members), so roots cannot
// drift apart in order, and a new reference member that a root leaves out
// does not compile.
#include <memory>

namespace rt {
class MainLoop;
}

namespace platform {

class Accessibility;
class Audio;
class AudioTaps;
class BluetoothDevices;
class Bundle;
class Calendar;
class Cameras;
class Capture;
class CommandLineTool;
class Defaults;
class Displays;
class DistributedNotifications;
class DoNotDisturb;
class EventMonitors;
class ExtendedAttributes;
class FileProgress;
class FileSearchService;
class Folders;
class HotKeys;
class HttpClient;
class InterfaceCounters;
class Keyboard;
class Location;
class MicrophoneAudio;
class MicrophoneModes;
class NetworkPaths;
class NotificationServer;
class Pasteboard;
class Power;
class PowerAssertions;
class ScreenCapture;
class Screens;
class ScriptRunner;
class Sharing;
class SongRecognition;
class Sounds;
class SpeechRecognition;
class SystemControls;
class SystemInfo;
class TrayClicks;
class UniformTypes;
class WiFi;
class WindowServer;
class Workspace;

struct Services {
    rt::MainLoop& loop;
    Screens& screens;
    EventMonitors& events;
    WindowServer& windowServer;
    DistributedNotifications& distributed;
    Workspace& workspace;
    Audio& audio;
    Displays& displays;
    Keyboard& keyboard;
    SystemInfo& system;
    Defaults& defaults;
    Bundle& bundle;
    Folders& folders;
    AudioTaps& audioTaps;
    Power& power;
    // This process, as the workspace names it.
    int processIdentifier = 0;
    Calendar& calendar;
    Accessibility& accessibility;
    // Scripts to players and browsers.
    ScriptRunner& scripts;
    BluetoothDevices& bluetooth;
    UniformTypes& uniformTypes;
    MicrophoneModes& microphoneModes;
    // What the activity watchers read.
    FileProgress& fileProgress;
    ExtendedAttributes& extendedAttributes;
    InterfaceCounters& interfaceCounters;
    NetworkPaths& networkPaths;
    Location& location;
    Cameras& cameras;
    HttpClient& http;
    Pasteboard& pasteboard;
    HotKeys& hotKeys;
    Sounds& sounds;
    // What a mouse drag in progress carries (file drags to the shelf).
    Pasteboard& dragPasteboard;
    // Files by name, for the search panel.
    FileSearchService& fileSearch;
    // The microphone permission and the recognition sessions of the hub's
    // song page.
    SongRecognition& songRecognition;
    // Sending files to nearby devices (the shelf).
    Sharing& sharing;
    // Wi-Fi, the other system switches, keep-awake.
    WiFi& wifi;
    SystemControls& systemControls;
    PowerAssertions& powerAssertions;
    // The application's own camera and microphone captures, and screen
    // capture.
    Capture& capture;
    ScreenCapture& screenCapture;
    // Speech recognition and microphone sound for voice following; none:
    // following reports missing permission.
    SpeechRecognition* speech = nullptr;
    MicrophoneAudio* microphoneAudio = nullptr;
    // The network quality tool and the shortcuts tool; none: the system's,
    // where it is. Shared: a measurement or listing on a worker may end
    // after the reader is gone.
    std::shared_ptr<CommandLineTool> networkQuality;
    std::shared_ptr<CommandLineTool> shortcuts;
    // A Linux desktop's notification service and its Do Not Disturb switch,
    // the one Focus there; none: the notification database, the system
    // banners and the Focus files (the simulated Mac).
    NotificationServer* notificationServer = nullptr;
    DoNotDisturb* doNotDisturb = nullptr;
    // Where a tray that draws the icon itself says it was clicked; none:
    // the menu bar's item knows its own place (the simulated Mac).
    TrayClicks* trayClicks = nullptr;
};

}  // namespace platform
