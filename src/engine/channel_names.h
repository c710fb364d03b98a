#pragma once
// The names by which the host and the app reach each other: channels and their methods.
// Both sides take them from here, so a rename cannot leave one side calling into nothing.

#include <QLatin1StringView>

namespace engine::channels {

// Native media services of the host.
inline constexpr QLatin1StringView windowsMedia{"norvane/windows_media"};
inline constexpr QLatin1StringView hasCamera{"hasCamera"};
inline constexpr QLatin1StringView videoStill{"videoStill"};
inline constexpr QLatin1StringView prepareVideo{"prepareVideo"};

// The host tells the app that a tale file was handed over.
inline constexpr QLatin1StringView windowsOpen{"norvane/windows_open"};
inline constexpr QLatin1StringView opened{"opened"};

// Files and links shared with the app.
inline constexpr QLatin1StringView share{"norvane/share"};
inline constexpr QLatin1StringView shareEvents{"norvane/share-events"};
inline constexpr QLatin1StringView getInitialFile{"getInitialFile"};
inline constexpr QLatin1StringView getInitialText{"getInitialText"};

} // namespace engine::channels
