/*
 * Supplies the fixed https Google addresses and the desktop OAuth client, whose id and secret come
 * only from build-time macros.
 */
#include "features/send/google_endpoints.h"

#ifndef NORVANE_GOOGLE_CLIENT_ID
#define NORVANE_GOOGLE_CLIENT_ID ""
#endif
#ifndef NORVANE_GOOGLE_CLIENT_SECRET
#define NORVANE_GOOGLE_CLIENT_SECRET ""
#endif

GoogleEndpoints GoogleEndpoints::builtIn() {
  // Aggregate initialisation fills fields in declaration order, so this list must follow
  // GoogleEndpoints: authorization, token, userInfo, driveApi, driveUpload, publicDownload.
  return {
      QUrl(QStringLiteral("https://accounts.google.com/o/oauth2/v2/auth")),
      QUrl(QStringLiteral("https://oauth2.googleapis.com/token")),
      QUrl(QStringLiteral("https://www.googleapis.com/oauth2/v3/userinfo")),
      QUrl(QStringLiteral("https://www.googleapis.com/drive/v3/")),
      QUrl(QStringLiteral("https://www.googleapis.com/upload/drive/v3/")),
      QUrl(QStringLiteral("https://drive.usercontent.google.com/download")),
  };
}

GoogleClient GoogleClient::builtIn() {
  return {QString::fromUtf8(NORVANE_GOOGLE_CLIENT_ID), QString::fromUtf8(NORVANE_GOOGLE_CLIENT_SECRET)};
}
