#pragma once

// What Windows is told when a child starts, as pure values so that the choice for each kind of
// child can be checked on any system. Windows' own values are spelled out; a Windows build
// checks them against its headers.

namespace zelvo {

struct WindowsStartFlags {
    unsigned long creation_flags = 0; // CreateProcess's dwCreationFlags
    unsigned long startup_flags = 0;  // STARTUPINFO's dwFlags
    unsigned short show_window = 0;   // STARTUPINFO's wShowWindow, read with STARTF_USESHOWWINDOW

    friend bool operator==(const WindowsStartFlags &, const WindowsStartFlags &) = default;
};

inline constexpr unsigned long windows_create_suspended = 0x00000004;     // CREATE_SUSPENDED
inline constexpr unsigned long windows_create_no_window = 0x08000000;     // CREATE_NO_WINDOW
inline constexpr unsigned long windows_startf_useshowwindow = 0x00000001; // STARTF_USESHOWWINDOW
inline constexpr unsigned short windows_sw_hide = 0;                      // SW_HIDE

// yt-dlp, for a download or a probe: no console window of its own, and suspended until it has
// joined the job that holds everything it starts. Everything else QProcess chose is kept.
constexpr WindowsStartFlags tool_start_flags(WindowsStartFlags chosen_by_qprocess)
{
    return {chosen_by_qprocess.creation_flags | windows_create_no_window | windows_create_suspended,
            chosen_by_qprocess.startup_flags | windows_startf_useshowwindow, windows_sw_hide};
}

// The updater starts like a program opened by the user: no hidden console, no hidden window.
// Everything else QProcess chose (environment block, inherited standard handles) is kept.
constexpr WindowsStartFlags updater_start_flags(WindowsStartFlags chosen_by_qprocess)
{
    return {chosen_by_qprocess.creation_flags & ~windows_create_no_window,
            chosen_by_qprocess.startup_flags & ~windows_startf_useshowwindow,
            chosen_by_qprocess.show_window};
}

} // namespace zelvo
