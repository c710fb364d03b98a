#pragma once
// Every Google address the app talks to, in one place. The app uses the built-in https
// values; tests hand a loopback copy to the constructors. There is no run-time override:
// an address that receives tokens must not be changeable from outside.

#include <QString>
#include <QUrl>

struct GoogleEndpoints {
  QUrl authorization;  // OAuth 2.0 authorisation page, opened in the browser
  QUrl token;          // OAuth 2.0 token endpoint
  QUrl userInfo;       // OpenID userinfo
  QUrl driveApi;       // Drive REST v3 root, ending in "/"
  QUrl driveUpload;    // Drive REST v3 upload root, ending in "/"
  QUrl publicDownload; // Drive's public download endpoint (no sign-in)

  static GoogleEndpoints builtIn();
};

// The desktop OAuth client, set when the app is built
// (-DNORVANE_GOOGLE_CLIENT_ID=... -DNORVANE_GOOGLE_CLIENT_SECRET=...) and kept out of
// the repository. Never logged or shown.
struct GoogleClient {
  QString id;
  QString secret;

  static GoogleClient builtIn();
};

// Drive's per-file scope: only files that the app itself created or opened.
inline constexpr const char *kDriveFileScope = "https://www.googleapis.com/auth/drive.file";
