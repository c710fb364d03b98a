#pragma once
// The card that points to the maker's other apps: its listing, fetched from the maker's
// web host, and the flag that the user has tapped it once.

#include <QByteArray>
#include <QCoroTask>
#include <QString>
#include <QUrl>
#include <chrono>
#include <optional>

struct OtherAppsListing {
  QString sentence; // shown on the card
  QString url;      // the page the card opens

  // "Check out our other apps", opening "/products/android.html" on the maker's host.
  static OtherAppsListing fallback();
  bool operator==(const OtherAppsListing &) const = default;
};

namespace OtherApps {
// The maker's web host (an https origin), chosen when the app is built.
QUrl makerWebHost();
// Tests point the fetch at a loopback server; an empty URL restores the built-in host.
void overrideWebHostForTests(const QUrl &origin);
// Longest wait for the listing.
constexpr std::chrono::milliseconds kFetchDeadline{8000};
// Largest listing body read.
constexpr qint64 kMaxListingBytes = 64 * 1024;

// The answer check: status 200, a UTF-8 JSON object whose "sentence" and "url" are
// non-empty texts, and a url that is an https address on the maker's host. Anything
// else is none.
std::optional<OtherAppsListing> parseListing(int status, const QByteArray &body, const QUrl &makerHost);
// True when url may be opened from the card: https on the maker's host.
bool isMakerPage(const QUrl &url, const QUrl &makerHost);
} // namespace OtherApps

// GET "/products/android.json" on the maker's host; none on every failure, never an error.
QCoro::Task<std::optional<OtherAppsListing>> loadOtherApps();

class OtherAppsPrompt {
public:
  // The stored "norvane_other_apps_seen"; false when never stored.
  static QCoro::Task<bool> seen();
  static QCoro::Task<> markSeen();
};
