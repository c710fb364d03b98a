/*
 * Checks how tale records are read from JSON, written back, normalised and edited. The helpers in
 * the anonymous namespace build either raw JSON text or in-memory tales and pages. The data slots
 * pair each input with an expected message or expected fields, and QTest runs each row through the
 * slot of the same name. readingRulesWhileParsing reuses the readingRules table, so the raw-bytes
 * reader and the parsed-JSON reader are held to the same rules. Each test builds its own tale, so
 * no state is shared between slots.
 */
#include "features/tale/tale.h"
#include "features/tale/tale_file.h"

#include <QTest>

using nlohmann::ordered_json;

namespace {

// A valid tale around the given page objects (raw JSON text).
QByteArray taleAround(const QByteArray &scenes, const QByteArray &extra = {}) {
  // The extra text is spliced in just before "scenes", so it must end with a comma. For example,
  // R"("theme":5,)" gives ..."start":"a","theme":5,"scenes":[...]. The start is always "a", so a
  // page with id "a" is the smallest tale the reader accepts.
  return R"({"format":1,"id":"t1","title":"T","start":"a",)" + extra + R"("scenes":[)" + scenes + "]}";
}

// An empty string means the tale was accepted. Only TaleFileException is caught, so a JSON syntax
// error or any other exception escapes and fails the test instead of being counted as a rule
// message.
QString readMessage(const QByteArray &json) {
  try {
    Tale::fromJson(ordered_json::parse(json.toStdString()));
    return QString();
  } catch (const TaleFileException &e) {
    return e.message();
  }
}

// Used only where the input must be accepted; a rule failure throws and fails the calling test.
Tale read(const QByteArray &json) {
  return Tale::fromJson(ordered_json::parse(json.toStdString()));
}

// Reads one page object on its own, so page rules and derived fields can be checked without the
// tale-level checks.
TaleScene readScene(const QByteArray &json) {
  return TaleScene::fromJson(ordered_json::parse(json.toStdString()));
}

// A minimal text page: only the id and kind are set, and every other field keeps its TaleScene
// default.
TaleScene plain(const QString &id) {
  TaleScene s;
  s.id = id;
  s.kind = QStringLiteral("text");
  return s;
}

// The argument order is target first, but TaleChoice is built with the text first. The default
// text "go" keeps choices non-empty without the caller naming them.
TaleChoice to(const QString &next, const QString &text = QStringLiteral("go")) {
  return TaleChoice{text, next};
}

// Builds a tale directly, skipping the reader, so its rules do not run. The start is the first
// page's id, and the theme is the name that reading falls back to.
Tale taleOf(QList<TaleScene> scenes) {
  Tale t;
  t.id = QStringLiteral("t1");
  t.title = QStringLiteral("T");
  t.themeId = QStringLiteral("Norvane");
  t.scenes = std::move(scenes);
  // With no pages the start is empty; writesKeysInOrder shows this written as "start":"".
  t.start = t.scenes.isEmpty() ? QString() : t.scenes.first().id;
  return t;
}

} // namespace

// Each private slot is a QTest test function. A slot ending in _data supplies the rows for the
// slot with the same name without that suffix.
class TestTaleRecords : public QObject {
  Q_OBJECT
private slots:
  // Every reading rule, its message, and which rule wins when several fail.
  void readingRules_data() {
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("message"); // empty: accepted

    // The smallest accepted page; its id "a" matches the start set by taleAround.
    const QByteArray ok = R"({"id":"a","text":"x"})";
    QTest::newRow("minimal tale") << taleAround(ok) << "";
    // 1.0 is accepted but "1" and true are not, so the format check looks at a numeric value equal
    // to 1, not at its exact JSON spelling.
    QTest::newRow("format 1.0") << QByteArray(R"({"format":1.0,"id":"t","title":"","start":"","scenes":[]})")
                                << "";
    QTest::newRow("format 2") << QByteArray(R"({"format":2,"id":"t","title":"","start":"","scenes":[]})")
                              << "This Reader plays format 1 tales.";
    QTest::newRow("format string") << QByteArray(
                                          R"({"format":"1","id":"t","title":"","start":"","scenes":[]})")
                                   << "This Reader plays format 1 tales.";
    QTest::newRow("format true") << QByteArray(
                                        R"({"format":true,"id":"t","title":"","start":"","scenes":[]})")
                                 << "This Reader plays format 1 tales.";
    // The format is checked first, so a missing format wins over the bad id.
    QTest::newRow("format absent, rest bad")
        << QByteArray(R"({"id":5})") << "This Reader plays format 1 tales.";
    // A top-level array also fails on the format rule, before any check on ids or pages.
    QTest::newRow("not an object") << QByteArray("[1]") << "This Reader plays format 1 tales.";
    QTest::newRow("id absent") << QByteArray(R"({"format":1,"title":"","start":"","scenes":[]})")
                               << "A tale needs an id.";
    // The id is checked before the title: the title here is a number, yet the id message wins.
    QTest::newRow("id empty, title bad")
        << QByteArray(R"({"format":1,"id":"","title":3})") << "A tale needs an id.";
    // Path-like ids, ids with spaces and ids over 64 characters all give the same id message as a
    // missing id.
    QTest::newRow("id a path") << QByteArray(R"({"format":1,"id":"../x","title":"","start":"","scenes":[]})")
                               << "A tale needs an id.";
    QTest::newRow("id with space") << QByteArray(
                                          R"({"format":1,"id":"a b","title":"","start":"","scenes":[]})")
                                   << "A tale needs an id.";
    QTest::newRow("id 65 chars") << (R"({"format":1,"id":")" + QByteArray(65, 'a') +
                                     R"(","title":"","start":"","scenes":[]})")
                                 << "A tale needs an id.";
    // A 36-character id of hex digits and hyphens is within the id rules.
    QTest::newRow("id uuid") << QByteArray(R"({"format":1,"id":"0b8f2a9e-3c1d-4e5f-9a7b-112233445566",)"
                                           R"("title":"","start":"","scenes":[]})")
                             << "";
    // The title may be empty, as in the other rows, but null is rejected, so only its type is
    // checked.
    QTest::newRow("title null") << QByteArray(R"({"format":1,"id":"t","title":null,"start":"","scenes":[]})")
                                << "A tale needs a title.";
    QTest::newRow("start absent") << QByteArray(R"({"format":1,"id":"t","title":"","scenes":[]})")
                                  << "A tale needs a start page.";
    // The start must be present, but reading does not check that it names a page.
    QTest::newRow("start names no page") << taleAround(ok).replace(R"("start":"a")", R"("start":"zz")") << "";
    QTest::newRow("scenes object") << QByteArray(R"({"format":1,"id":"t","title":"","start":"","scenes":{}})")
                                   << "A tale needs a list of pages.";
    // Each element of the list is checked in turn; the number after a valid page is rejected.
    QTest::newRow("page not object") << taleAround(ok + ",3") << "A page must be an object.";
    // The third page is invalid and the first two share an id. The page message wins, so every
    // page is read before ids are compared.
    QTest::newRow("page error before uniqueness")
        << taleAround(ok + "," + ok + R"(,{"id":""})") << "A page needs an id.";
    QTest::newRow("duplicate ids") << taleAround(ok + "," + ok) << "Page ids must be unique.";
    // Duplicate ids are reported before the bad theme, so the theme is checked last.
    QTest::newRow("uniqueness before theme")
        << taleAround(ok + "," + ok, R"("theme":5,)") << "Page ids must be unique.";
    QTest::newRow("theme number") << taleAround(ok, R"("theme":5,)") << "A tale theme must be a name.";
    // A null theme is accepted like an absent one; themeResolvedOnRead shows what the reader then
    // uses.
    QTest::newRow("theme null") << taleAround(ok, R"("theme":null,)") << "";

    // Page rules, in their order.
    QTest::newRow("page id number") << taleAround(R"({"id":1})") << "A page needs an id.";
    // The page id is checked before the text, so the bad text is never reported here.
    QTest::newRow("page id empty, text bad") << taleAround(R"({"id":"","text":1})") << "A page needs an id.";
    // The text is checked before the image.
    QTest::newRow("text number") << taleAround(R"({"id":"a","text":1,"image":1})")
                                 << "Page text must be a string.";
    // Null text is accepted; flagsAndLabel shows that an absent text reads as an empty string.
    QTest::newRow("text null") << taleAround(R"({"id":"a","text":null})") << "";
    // The media fields are checked in the order image, video, audio; the first bad one names the
    // message.
    QTest::newRow("image before video")
        << taleAround(R"({"id":"a","image":1,"video":1})") << "Page image must be a path.";
    QTest::newRow("video before audio")
        << taleAround(R"({"id":"a","video":[],"audio":1})") << "Page video must be a path.";
    QTest::newRow("audio bool") << taleAround(R"({"id":"a","audio":true})") << "Page audio must be a path.";
    // Rows from here to image control char apply the same path rules as the safeNames table:
    // absolute, dot-dot, backslash, drive colon and control characters are all rejected.
    QTest::newRow("image absolute") << taleAround(R"({"id":"a","image":"/etc/passwd"})")
                                    << "Page image must be a path.";
    QTest::newRow("video dot-dot") << taleAround(R"({"id":"a","video":"assets/../../x.mp4"})")
                                   << "Page video must be a path.";
    QTest::newRow("audio backslash") << taleAround(R"({"id":"a","audio":"assets\\x.m4a"})")
                                     << "Page audio must be a path.";
    QTest::newRow("image drive") << taleAround(R"({"id":"a","image":"C:x.png"})")
                                 << "Page image must be a path.";
    QTest::newRow("image control char")
        << taleAround(R"({"id":"a","image":"a\nb.png"})") << "Page image must be a path.";
    // A medium named like the description would be written as a second description.
    QTest::newRow("image tale.json") << taleAround(R"({"id":"a","image":"tale.json"})")
                                     << "Page image must be a path.";
    // The description name is refused for every medium, not only for images.
    QTest::newRow("video tale.json") << taleAround(R"({"id":"a","video":"tale.json"})")
                                     << "Page video must be a path.";
    QTest::newRow("audio tale.json") << taleAround(R"({"id":"a","audio":"tale.json"})")
                                     << "Page audio must be a path.";
    // Two dots inside a segment are allowed; only whole "." or ".." segments are refused.
    QTest::newRow("image dots inside a name") << taleAround(R"({"id":"a","image":"assets/a..b.jpg"})") << "";
    // A bad image path is reported before the choices, even though the choices are not a list.
    QTest::newRow("unsafe image before choices")
        << taleAround(R"({"id":"a","image":"./x.png","choices":3})") << "Page image must be a path.";
    // The choices are checked before the label.
    QTest::newRow("choices object") << taleAround(R"({"id":"a","choices":{},"label":1})")
                                    << "Choices must be a list.";
    QTest::newRow("choice not object")
        << taleAround(R"({"id":"a","choices":["x","y"]})") << "A choice must be an object.";
    // Each choice is checked before the count: one incomplete choice gives the choice message, not
    // the 2-to-10 message.
    QTest::newRow("choice bad before count")
        << taleAround(R"({"id":"a","choices":[{"text":"x"}]})") << "A choice needs text and a next page.";
    QTest::newRow("choice empty next") << taleAround(R"({"id":"a","choices":[{"text":"x","next":""},{}]})")
                                       << "A choice needs text and a next page.";
    // An empty array is counted as zero choices and rejected, unlike null choices, which are
    // accepted as none.
    QTest::newRow("choices empty array")
        << taleAround(R"({"id":"a","choices":[]})") << "A page offers 2 to 10 choices, or none.";
    QTest::newRow("one choice") << taleAround(R"({"id":"a","choices":[{"text":"","next":"a"}]})")
                                << "A page offers 2 to 10 choices, or none.";
    // The ternary puts a comma before every entry except the first, so the joined text is a valid
    // JSON list.
    QByteArray eleven, ten;
    for (int i = 0; i < 11; ++i)
      eleven += QByteArray(i ? "," : "") + R"({"text":"c","next":"a"})";
    for (int i = 0; i < 10; ++i)
      ten += QByteArray(i ? "," : "") + R"({"text":"c","next":"a"})";
    QTest::newRow("eleven choices") << taleAround(R"({"id":"a","choices":[)" + eleven + "]}")
                                    << "A page offers 2 to 10 choices, or none.";
    // Ten choices is the upper bound and is accepted; eleven is rejected by the row above.
    QTest::newRow("ten choices") << taleAround(R"({"id":"a","choices":[)" + ten + "]}") << "";
    QTest::newRow("choices null") << taleAround(R"({"id":"a","choices":null})") << "";
    // The label is checked before next.
    QTest::newRow("label number") << taleAround(R"({"id":"a","label":2,"next":3})")
                                  << "Page label must be a string.";
    // The next page is checked before backTo.
    QTest::newRow("next number") << taleAround(R"({"id":"a","next":3,"backTo":1})")
                                 << "Next page must be an id.";
    // Back-to must be an object even when a bare string would name a valid page.
    QTest::newRow("backTo string") << taleAround(R"({"id":"a","backTo":"a"})")
                                   << "Back to must be an object.";
    QTest::newRow("backTo text number")
        << taleAround(R"({"id":"a","backTo":{"text":1}})") << "Back to words must be a string.";
    // Back-to needs a page, whether it is missing or empty; its words may be left out.
    QTest::newRow("backTo no next") << taleAround(R"({"id":"a","backTo":{"text":"x"}})")
                                    << "Back to needs a page.";
    QTest::newRow("backTo empty next")
        << taleAround(R"({"id":"a","backTo":{"next":""}})") << "Back to needs a page.";
    QTest::newRow("backTo null") << taleAround(R"({"id":"a","backTo":null})") << "";
    // A numeric kind is not an error. pageReading shows that the kind is derived from the media
    // when it is not one of the kept names.
    QTest::newRow("kind number") << taleAround(R"({"id":"a","kind":3})") << "";
  }
  // A row passes when the reader's message matches exactly, or when both are empty for an accepted
  // tale.
  void readingRules() {
    QFETCH(QByteArray, json);
    QFETCH(QString, message);
    QCOMPARE(readMessage(json), message);
  }

  // The description reader applies the same rules while it parses: the same sentence and
  // the same records for every case above. Text that is not an object is its own message.
  void readingRulesWhileParsing_data() { readingRules_data(); }
  // readTaleDescription starts from raw bytes rather than parsed JSON. Of these rows, only "not an
  // object" does not start with '{', and it expects the reader's own object message.
  void readingRulesWhileParsing() {
    QFETCH(QByteArray, json);
    QFETCH(QString, message);
    const QString expected = json.startsWith('{') ? message : QStringLiteral("tale.json must be an object.");
    try {
      const Tale tale = readTaleDescription(json);
      // Reached only when reading succeeded, so this fails any row that expected a message.
      QCOMPARE(QString(), expected);
      // An accepted tale must equal the one read by the two-step path, which relies on Tale's
      // operator==.
      QCOMPARE(tale, read(json));
    } catch (const TaleFileException &e) {
      QCOMPARE(e.message(), expected);
    }
  }

  // The exception is caught as std::exception elsewhere as well, so what() must give the same text
  // as message() in UTF-8.
  void exceptionCarriesMessage() {
    const TaleFileException e(QStringLiteral("Page ids must be unique."));
    const std::exception &base = e;
    QCOMPARE(QString::fromUtf8(base.what()), e.message());
  }

  // What a page reads as: kind, media, flags and next.
  void pageReading_data() {
    // One column for the expected kind, then one per optional field, written as the strings that
    // pageReading compares against.
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("image"); // "-" for none
    QTest::addColumn<QString>("video");
    QTest::addColumn<QString>("audio");
    QTest::addColumn<QString>("next");

    // With no kind, an image makes the page "media".
    QTest::newRow("no kind, image") << QByteArray(R"({"id":"a","image":"p.png"})") << "media"
                                    << "p.png"
                                    << "-"
                                    << "-"
                                    << "-";
    // "Text" with a capital letter is not the kept name "text", so the kind is derived from the
    // media like a missing kind.
    QTest::newRow("kind Text, image") << QByteArray(R"({"id":"a","kind":"Text","image":"p.png"})") << "media"
                                      << "p.png"
                                      << "-"
                                      << "-"
                                      << "-";
    QTest::newRow("kind Text, nothing") << QByteArray(R"({"id":"a","kind":"Text"})") << "text"
                                        << "-"
                                        << "-"
                                        << "-"
                                        << "-";
    // The lowercase names "text" and "media" are kept as written, even when they disagree with the
    // media present.
    QTest::newRow("kind text kept with image")
        << QByteArray(R"({"id":"a","kind":"text","image":"p.png"})") << "text"
        << "p.png"
        << "-"
        << "-"
        << "-";
    QTest::newRow("kind media kept bare") << QByteArray(R"({"id":"a","kind":"media"})") << "media"
                                          << "-"
                                          << "-"
                                          << "-"
                                          << "-";
    // When both are present the video wins and the image is dropped.
    QTest::newRow("video wins over image")
        << QByteArray(R"({"id":"a","image":"p.png","video":"v.mp4"})") << "media"
        << "-"
        << "v.mp4"
        << "-"
        << "-";
    // An empty string counts as absent, so an empty video neither hides the image nor is kept.
    QTest::newRow("empty video dropped") << QByteArray(R"({"id":"a","image":"p.png","video":""})") << "media"
                                         << "p.png"
                                         << "-"
                                         << "-"
                                         << "-";
    QTest::newRow("empty image and audio are none")
        << QByteArray(R"({"id":"a","image":"","audio":""})") << "text"
        << "-"
        << "-"
        << "-"
        << "-";
    // Audio alone does not make a page "media"; only an image or a video does.
    QTest::newRow("audio only is text") << QByteArray(R"({"id":"a","audio":"assets/a.m4a"})") << "text"
                                        << "-"
                                        << "-"
                                        << "assets/a.m4a"
                                        << "-";
    QTest::newRow("next kept") << QByteArray(R"({"id":"a","next":"b"})") << "text"
                               << "-"
                               << "-"
                               << "-"
                               << "b";
    // With three valid choices, the plain next is not kept.
    QTest::newRow("next dropped by choices")
        << QByteArray(R"({"id":"a","next":"b","choices":[{"text":"1","next":"a"},{"text":"2","next":"a"},)"
                      R"({"text":"3","next":"a"}]})")
        << "text"
        << "-"
        << "-"
        << "-"
        << "-";
    // A back-to link also drops the plain next.
    QTest::newRow("next dropped by backTo")
        << QByteArray(R"({"id":"a","next":"b","backTo":{"next":"c"}})") << "text"
        << "-"
        << "-"
        << "-"
        << "-";
  }
  void pageReading() {
    QFETCH(QByteArray, json);
    QFETCH(QString, kind);
    QFETCH(QString, image);
    QFETCH(QString, video);
    QFETCH(QString, audio);
    QFETCH(QString, next);
    // Maps an absent optional to "-", the marker used in the data table.
    const auto shown = [](const std::optional<QString> &v) { return v ? *v : QStringLiteral("-"); };
    const TaleScene s = readScene(json);
    QCOMPARE(s.kind, kind);
    QCOMPARE(shown(s.image), image);
    QCOMPARE(shown(s.video), video);
    QCOMPARE(shown(s.audio), audio);
    QCOMPARE(shown(s.next), next);
  }

  void flagsAndLabel() {
    const TaleScene bare = readScene(R"({"id":"a"})");
    // Defaults for a bare page: audioLoop starts true, while the other flags start false.
    QCOMPARE(bare.audioLoop, true);
    QCOMPARE(bare.videoMuted, false);
    QCOMPARE(bare.lineAtTop, false);
    QCOMPARE(bare.videoLoop, false);
    QCOMPARE(bare.label, std::nullopt);
    QCOMPARE(bare.text, QString());

    // Only JSON true sets a flag; only JSON false clears audioLoop.
    const TaleScene odd = readScene(R"({"id":"a","videoMuted":1,"lineAtTop":"true","videoLoop":true,)"
                                    R"("audioLoop":0,"label":"  Cave  "})");
    QCOMPARE(odd.videoMuted, false);
    QCOMPARE(odd.lineAtTop, false);
    QCOMPARE(odd.videoLoop, true);
    QCOMPARE(odd.audioLoop, true);
    // Surrounding spaces are trimmed from the label.
    QCOMPARE(odd.label, std::optional<QString>(QStringLiteral("Cave")));

    QCOMPARE(readScene(R"({"id":"a","audioLoop":false,"label":"   "})").audioLoop, false);
    // A label of only spaces reads as no label at all.
    QCOMPARE(readScene(R"({"id":"a","label":"   "})").label, std::nullopt);

    const TaleScene back = readScene(R"({"id":"a","backTo":{"next":"b"}})");
    // Back-to without words reads its text as an empty string, not as absent.
    QCOMPARE(back.backToText, std::optional<QString>(QString()));
    QCOMPARE(back.backToNext, std::optional<QString>(QStringLiteral("b")));
  }

  void themeResolvedOnRead() {
    // With no theme the reader uses Norvane.
    QCOMPARE(read(taleAround(R"({"id":"a"})")).themeId, QStringLiteral("Norvane"));
    // The name Neon is not kept on reading; the theme falls back to Norvane.
    QCOMPARE(read(taleAround(R"({"id":"a"})", R"("theme":"Neon",)")).themeId, QStringLiteral("Norvane"));
    // A kept theme name is trimmed, so " Sunset " reads as Sunset.
    QCOMPARE(read(taleAround(R"({"id":"a"})", R"("theme":" Sunset ",)")).themeId, QStringLiteral("Sunset"));
    const Tale t = read(taleAround(R"({"id":"a"})"));
    // Reading sets the format to 1 and takes the start from the file.
    QCOMPARE(t.format, 1);
    QCOMPARE(t.start, QStringLiteral("a"));
  }

  // The exact text written, key order included.
  void writesKeysInOrder() {
    TaleScene media = plain(QStringLiteral("s1"));
    media.kind = QStringLiteral("media");
    media.image = QStringLiteral("assets/s1.jpg"); // hidden by the video
    media.video = QStringLiteral("assets/s1.mp4");
    media.audio = QStringLiteral("assets/s1.m4a");
    media.videoLoop = true;
    media.lineAtTop = true;
    media.audioLoop = false;
    media.label = QStringLiteral("  Gate ");
    media.next = QStringLiteral("s2"); // hidden by the choices
    media.choices = {to(QStringLiteral("s2"), QStringLiteral("Left")),
                     to(QStringLiteral("s3"), QStringLiteral("Right"))};
    media.backToNext = QStringLiteral("s3");

    TaleScene picture = plain(QStringLiteral("s2"));
    picture.kind = QStringLiteral("media");
    picture.text = QStringLiteral("Hi \u00e9");
    picture.image = QStringLiteral("assets/s2.png");
    picture.label = QStringLiteral("   ");
    picture.next = QStringLiteral("s3");
    picture.choices = {to(QStringLiteral("s3"))}; // one choice: not written

    TaleScene back = plain(QStringLiteral("s3"));
    back.next = QStringLiteral("s1"); // hidden by the back-to link
    back.backToNext = QStringLiteral("s1");

    Tale tale = taleOf({media, picture, back});
    tale.themeId = QStringLiteral("unknown");
    const std::string golden =
        R"({"format":1,"id":"t1","title":"T","start":"s1","theme":"Norvane","scenes":[)"
        R"({"id":"s1","text":"","kind":"media","video":"assets/s1.mp4","videoMuted":false,"videoLoop":true,)"
        R"("audio":"assets/s1.m4a","lineAtTop":true,"audioLoop":false,"label":"Gate",)"
        R"("choices":[{"text":"Left","next":"s2"},{"text":"Right","next":"s3"}],)"
        R"("backTo":{"text":"","next":"s3"}},)"
        R"({"id":"s2","text":"Hi é","kind":"media","image":"assets/s2.png","next":"s3"},)"
        R"({"id":"s3","text":"","kind":"text","backTo":{"text":"","next":"s1"}}]})";
    QCOMPARE(tale.toJson().dump(), golden);

    // Reading what was written and writing again gives the same text.
    QCOMPARE(Tale::fromJson(ordered_json::parse(golden)).toJson().dump(), golden);
    // An empty tale still writes every tale key, with an empty start and an empty scenes list.
    QCOMPARE(taleOf({}).toJson().dump(),
             std::string(R"({"format":1,"id":"t1","title":"T","start":"","theme":"Norvane","scenes":[]})"));
  }

  // copyWith takes a struct of designated initialisers. Unset fields keep the source values. In
  // C++20 these initialisers must follow the field order of the struct, so reordering its fields
  // breaks these calls.
  void copyWithRules() {
    TaleScene s = plain(QStringLiteral("a"));
    s.image = QStringLiteral("p.png");
    s.label = QStringLiteral("L");
    s.next = QStringLiteral("b");
    s.backToText = QStringLiteral("Back");
    s.backToNext = QStringLiteral("b");

    // Only text and audioLoop change; image and id are carried over from s.
    const TaleScene changed = s.copyWith({.text = QStringLiteral("new"), .audioLoop = false});
    QCOMPARE(changed.text, QStringLiteral("new"));
    QCOMPARE(changed.audioLoop, false);
    QCOMPARE(changed.image, s.image);
    QCOMPARE(changed.id, s.id);

    // A clear flag wins over a value given with it.
    const TaleScene cleared = s.copyWith({.image = QStringLiteral("q.png"),
                                          .label = QStringLiteral("M"),
                                          .backToNext = QStringLiteral("c"),
                                          .clearImage = true,
                                          .clearLabel = true,
                                          .clearNext = true,
                                          .clearBackTo = true});
    QCOMPARE(cleared.image, std::nullopt);
    QCOMPARE(cleared.label, std::nullopt);
    QCOMPARE(cleared.next, std::nullopt);
    // clearBackTo removes both the back-to words and its target.
    QCOMPARE(cleared.backToText, std::nullopt);
    QCOMPARE(cleared.backToNext, std::nullopt);

    Tale t = taleOf({s});
    t.format = 7;
    // The copy's format is 1, although the source was changed to 7, while id, start and pages are
    // carried over.
    const Tale copy = t.copyWith({.themeId = QStringLiteral("Dark"), .title = QStringLiteral("U")});
    QCOMPARE(copy.format, 1);
    QCOMPARE(copy.themeId, QStringLiteral("Dark"));
    QCOMPARE(copy.title, QStringLiteral("U"));
    QCOMPARE(copy.id, t.id);
    QCOMPARE(copy.start, t.start);
    QCOMPARE(copy.scenes, t.scenes);
  }

  // Checks the derived predicates. asksChoice needs at least two choices, and a single choice
  // gives no offered choices. An empty backToNext does not count as a back-to link.
  void properties() {
    TaleScene s = plain(QStringLiteral("a"));
    QVERIFY(s.isTextPage());
    QVERIFY(!s.offersChoice());
    s.choices = {to(QStringLiteral("b"))};
    QVERIFY(!s.asksChoice());
    QVERIFY(s.offeredChoices().isEmpty());
    s.choices.append(to(QStringLiteral("c")));
    QVERIFY(s.asksChoice());
    QCOMPARE(s.offeredChoices().size(), 2);
    s.backToNext = QString();
    QVERIFY(!s.hasBackTo());
    s.backToNext = QStringLiteral("z");
    QVERIFY(s.hasBackTo());
    // The back-to button wins over the choices.
    QCOMPARE(s.offeredChoices(), QList<TaleChoice>{(TaleChoice{QString(), QStringLiteral("z")})});
    QVERIFY(s.offersChoice());
  }

  // Normalising must give: image dropped when a video is present; a single remaining choice
  // cleared; back-to links to the page itself dropped; next dropped when choices or a back-to link
  // remain; and the last page's next removed.
  void normalisation() {
    TaleScene a = plain(QStringLiteral("a"));
    a.image = QStringLiteral("p.png");
    a.video = QStringLiteral("v.mp4");
    a.next = QStringLiteral("c"); // a plain page continues to the page after it
    TaleScene b = plain(QStringLiteral("b"));
    b.choices = {to(QStringLiteral("c")), to(QStringLiteral("missing"))};
    b.backToNext = QStringLiteral("b"); // to itself: dropped
    b.backToText = QStringLiteral("x");
    TaleScene c = plain(QStringLiteral("c"));
    c.choices = {to(QStringLiteral("c")), to(QStringLiteral("a"))}; // a choice may lead to its own page
    c.backToNext = QStringLiteral("a");
    c.next = QStringLiteral("a");
    TaleScene d = plain(QStringLiteral("d"));
    d.choices = {to(QStringLiteral("a"))};
    d.backToNext = QStringLiteral("b");
    d.next = QStringLiteral("a");
    TaleScene e = plain(QStringLiteral("e"));
    e.next = QStringLiteral("a"); // last page ends the tale

    Tale t = taleOf({a, b, c, d, e});
    t.title = QStringLiteral("  ");
    // Page e exists, yet normalising moves the start to the first page, a.
    t.start = QStringLiteral("e");
    t.themeId = QStringLiteral(" Dark ");
    t.format = 3;
    const Tale n = normalizeTale(t);
    // A blank title becomes Untitled, and the theme is trimmed.
    QCOMPARE(n.title, QStringLiteral("Untitled"));
    QCOMPARE(n.start, QStringLiteral("a"));
    QCOMPARE(n.themeId, QStringLiteral("Dark"));
    // The format 3 set above comes out as 1.
    QCOMPARE(n.format, 1);
    QCOMPARE(n.id, t.id);

    QCOMPARE(n.scenes[0].image, std::nullopt);
    QCOMPARE(n.scenes[0].next, std::optional<QString>(QStringLiteral("b")));
    QVERIFY(n.scenes[1].choices.isEmpty());
    QCOMPARE(n.scenes[1].backToNext, std::nullopt);
    QCOMPARE(n.scenes[1].backToText, std::nullopt);
    // Page b keeps next c. That is both the target of its one surviving choice and the page after
    // it, so this row does not tell the two sources apart.
    QCOMPARE(n.scenes[1].next, std::optional<QString>(QStringLiteral("c")));
    QCOMPARE(n.scenes[2].choices, c.choices);
    QCOMPARE(n.scenes[2].backToNext, std::optional<QString>(QStringLiteral("a")));
    QCOMPARE(n.scenes[2].next, std::nullopt);
    // Page c keeps two choices, but the back-to link wins, so it offers one.
    QCOMPARE(n.scenes[2].offeredChoices().size(), 1);
    QVERIFY(n.scenes[3].choices.isEmpty());
    QCOMPARE(n.scenes[3].backToNext, std::optional<QString>(QStringLiteral("b")));
    QCOMPARE(n.scenes[3].next, std::nullopt);
    QCOMPARE(n.scenes[4].next, std::nullopt);

    // Normalising an already normal tale changes nothing.
    QCOMPARE(normalizeTale(n), n);
    // With no pages the start stays empty, while the title is still trimmed.
    const Tale empty = normalizeTale(taleOf({}).copyWith({.title = QStringLiteral(" Owl ")}));
    QCOMPARE(empty.start, QString());
    QCOMPARE(empty.title, QStringLiteral("Owl"));
  }

  void pageOperations() {
    TaleScene a = plain(QStringLiteral("s1"));
    TaleScene c = plain(QStringLiteral("s3"));
    // With no pages the first id is s1; with three pages s1, s2 and s3 it is s4.
    QCOMPARE(nextSceneId(taleOf({})), QStringLiteral("s1"));
    QCOMPARE(nextSceneId(taleOf({a, plain(QStringLiteral("s2")), c})), QStringLiteral("s4"));
    // With pages s1 and s3, the result s4 skips the id s3 already in use.
    QCOMPARE(nextSceneId(taleOf({a, c})), QStringLiteral("s4"));
    // Ids that do not follow the sN pattern give s3 for two pages.
    QCOMPARE(nextSceneId(taleOf({plain(QStringLiteral("x")), plain(QStringLiteral("y"))})),
             QStringLiteral("s3"));

    // The id s3 appears twice here, so the lookup finds the first page with that id.
    const Tale t = taleOf({a, c, plain(QStringLiteral("s3"))});
    // Returns the id of the page directly after the named one in list order.
    QCOMPARE(followingPageId(t, QStringLiteral("s1")), std::optional<QString>(QStringLiteral("s3")));
    QCOMPARE(followingPageId(t, QStringLiteral("s3")), std::optional<QString>(QStringLiteral("s3")));
    // The last page and an unknown id both have no following page.
    QCOMPARE(followingPageId(taleOf({a, c}), QStringLiteral("s3")), std::nullopt);
    QCOMPARE(followingPageId(t, QStringLiteral("zz")), std::nullopt);

    TaleScene m = plain(QStringLiteral("m"));
    // Lists the scene's media paths: the image, replaced by the video when one is set, followed by
    // the audio.
    QCOMPARE(sceneAssetPaths(m), QStringList());
    m.image = QStringLiteral("i.png");
    m.audio = QStringLiteral("a.m4a");
    QCOMPARE(sceneAssetPaths(m), (QStringList{"i.png", "a.m4a"}));
    m.video = QStringLiteral("v.mp4");
    QCOMPARE(sceneAssetPaths(m), (QStringList{"v.mp4", "a.m4a"}));
  }

  // sceneWithoutDeletedTarget removes choices that lead to the deleted page. When fewer than two
  // choices remain, it clears them and sets next to the fallback id passed in.
  void removingLinksToDeletedPage() {
    TaleScene three = plain(QStringLiteral("a"));
    three.choices = {to(QStringLiteral("x")), to(QStringLiteral("gone")), to(QStringLiteral("y"))};
    const TaleScene left = sceneWithoutDeletedTarget(three, QStringLiteral("gone"), QStringLiteral("f"));
    QCOMPARE(left.choices, (QList<TaleChoice>{to(QStringLiteral("x")), to(QStringLiteral("y"))}));
    // Two choices remain, so they stay and next stays absent.
    QCOMPARE(left.next, std::nullopt);

    TaleScene two = plain(QStringLiteral("a"));
    two.choices = {to(QStringLiteral("x")), to(QStringLiteral("gone"))};
    const TaleScene one = sceneWithoutDeletedTarget(two, QStringLiteral("gone"), QStringLiteral("f"));
    QVERIFY(one.choices.isEmpty());
    QCOMPARE(one.next, std::optional<QString>(QStringLiteral("f")));
    // With no fallback, the single remaining choice is cleared and next stays absent.
    QCOMPARE(sceneWithoutDeletedTarget(two, QStringLiteral("gone"), std::nullopt).next, std::nullopt);

    TaleScene back = plain(QStringLiteral("a"));
    back.backToText = QStringLiteral("Back");
    back.backToNext = QStringLiteral("gone");
    back.next = QStringLiteral("n");
    // A back-to link to the deleted page loses both its words and its target.
    const TaleScene noBack = sceneWithoutDeletedTarget(back, QStringLiteral("gone"), QStringLiteral("f"));
    QCOMPARE(noBack.backToNext, std::nullopt);
    QCOMPARE(noBack.backToText, std::nullopt);
    QCOMPARE(noBack.next, std::optional<QString>(QStringLiteral("n"))); // no choice led there

    // A page with no link to the deleted id comes back equal to the input.
    QCOMPARE(sceneWithoutDeletedTarget(two, QStringLiteral("other"), QStringLiteral("f")), two);
  }

  // duplicateScene gives the copy a new id. For each medium found in the map, the bytes are stored
  // under a path built from the new id, and the source entry stays in place.
  void duplicatingPages() {
    TaleScene s = plain(QStringLiteral("s2"));
    s.kind = QStringLiteral("media");
    s.image = QStringLiteral("assets/s2.PNG");
    s.audio = QStringLiteral("assets/s2.m4a");
    s.text = QStringLiteral("w");
    s.choices = {to(QStringLiteral("s1")), to(QStringLiteral("s2"))};
    s.label = QStringLiteral("L");
    // Only the image has bytes in the map, so only the image can be copied.
    QMap<QString, QByteArray> media{{QStringLiteral("assets/s2.PNG"), "png"}};

    const TaleScene copy = duplicateScene(s, QStringLiteral("s7"), media);
    QCOMPARE(copy.id, QStringLiteral("s7"));
    // The new path is assets/ plus the new id plus the source extension, whose case is kept, so
    // s2.PNG becomes s7.PNG.
    QCOMPARE(copy.image, std::optional<QString>(QStringLiteral("assets/s7.PNG")));
    QCOMPARE(copy.audio, std::nullopt); // its bytes were not in the map
    QCOMPARE(copy.choices, s.choices);
    QCOMPARE(copy.label, s.label);
    QCOMPARE(copy.text, s.text);
    QCOMPARE(media.value(QStringLiteral("assets/s7.PNG")), QByteArray("png"));
    QCOMPARE(media.value(QStringLiteral("assets/s2.PNG")), QByteArray("png"));

    QMap<QString, QByteArray> none;
    // With an empty map, no media are carried over and the map is not written to.
    const TaleScene bare = duplicateScene(s, QStringLiteral("s8"), none);
    QCOMPARE(bare.image, std::nullopt);
    QVERIFY(none.isEmpty());
  }

  // The extension comes from the last path segment; the copy never takes a path in use.
  void duplicatePaths_data() {
    QTest::addColumn<QString>("video");
    QTest::addColumn<QString>("audio");
    QTest::addColumn<QStringList>("taken");
    QTest::addColumn<QString>("newVideo");
    QTest::addColumn<QString>("newAudio");
    // The dot in the folder name is not an extension, so the copy gets assets/s9 with no
    // extension.
    QTest::newRow("dot in folder only") << "media.v1/clip"
                                        << "" << QStringList() << "assets/s9"
                                        << "";
    QTest::newRow("dot in file") << "media.v1/clip.MOV"
                                 << "" << QStringList() << "assets/s9.MOV"
                                 << "";
    // Video and audio both end in .mp4, so the audio's path would clash with the video's and gets
    // the suffix -2.
    QTest::newRow("same extension twice") << "a/v.mp4"
                                          << "b/a.mp4" << QStringList() << "assets/s9.mp4"
                                          << "assets/s9-2.mp4";
    // With assets/s9.mp4 and assets/s9-2.mp4 already taken, the video moves on to -3, and the
    // audio's own name is free.
    QTest::newRow("path in use") << "v.mp4"
                                 << "a.m4a" << QStringList{"assets/s9.mp4", "assets/s9-2.mp4"}
                                 << "assets/s9-3.mp4"
                                 << "assets/s9.m4a";
  }
  void duplicatePaths() {
    QFETCH(QString, video);
    QFETCH(QString, audio);
    QFETCH(QStringList, taken);
    QFETCH(QString, newVideo);
    QFETCH(QString, newAudio);
    TaleScene s = plain(QStringLiteral("s1"));
    QMap<QString, QByteArray> media;
    s.video = video;
    // Every row has a video, so it is always inserted; the audio is inserted only when the row
    // gives one.
    media.insert(video, "v");
    if (!audio.isEmpty()) {
      s.audio = audio;
      media.insert(audio, "a");
    }
    for (const QString &path : taken)
      media.insert(path, "other");
    const TaleScene copy = duplicateScene(s, QStringLiteral("s9"), media);
    // value_or maps an absent medium to an empty string, matching the empty newAudio cells.
    QCOMPARE(copy.video.value_or(QString()), newVideo);
    QCOMPARE(copy.audio.value_or(QString()), newAudio);
    QCOMPARE(media.value(newVideo), QByteArray("v"));
    // The copy must not overwrite bytes stored under paths that were already taken.
    for (const QString &path : taken)
      QCOMPARE(media.value(path), QByteArray("other"));
  }

  // Rows for isSafeAssetPath. A path is relative and made of '/'-separated segments, with no
  // empty, "." or ".." segments. Backslashes, colons and control characters are refused. The bare
  // name tale.json is refused, but the same name inside a folder is allowed. Letters outside ASCII
  // are accepted.
  void safeNames_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("safe");
    QTest::newRow("asset") << "assets/s3.jpg" << true;
    QTest::newRow("plain") << "x.png" << true;
    QTest::newRow("unicode") << QStringLiteral("bilder/\u00e9t\u00e9.png") << true;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("absolute") << "/x.png" << false;
    QTest::newRow("trailing slash") << "assets/" << false;
    QTest::newRow("double slash") << "a//b" << false;
    QTest::newRow("dot segment") << "a/./b" << false;
    QTest::newRow("dot-dot") << "../b" << false;
    QTest::newRow("dots in name") << "a/..b/c..d" << true;
    QTest::newRow("dots inside a file name") << "assets/a..b.jpg" << true;
    QTest::newRow("trailing dot-dot") << "assets/.." << false;
    QTest::newRow("the description") << "tale.json" << false;
    QTest::newRow("a description name in a folder") << "assets/tale.json" << true;
    QTest::newRow("backslash") << "a\\b" << false;
    QTest::newRow("colon") << "c:b" << false;
    // The NUL, the tab and U+0085 cover C0 and C1 control characters.
    QTest::newRow("nul") << QString(QStringLiteral("a") + QChar(0) + QStringLiteral("b")) << false;
    QTest::newRow("tab") << "a\tb" << false;
    QTest::newRow("C1 control") << QString(QStringLiteral("a") + QChar(0x85) + QStringLiteral("b")) << false;
  }
  void safeNames() {
    QFETCH(QString, path);
    QFETCH(bool, safe);
    QCOMPARE(isSafeAssetPath(path), safe);
  }

  void safeTaleIds() {
    // Letters, digits, hyphens and underscores pass; 64 characters is the longest id accepted.
    QVERIFY(isSafeTaleId(QStringLiteral("example-owl_1")));
    QVERIFY(isSafeTaleId(QString(64, QLatin1Char('a'))));
    QVERIFY(!isSafeTaleId(QString(65, QLatin1Char('a'))));
    QVERIFY(!isSafeTaleId(QString()));
    // Dots, empty ids and letters outside ASCII are refused.
    QVERIFY(!isSafeTaleId(QStringLiteral("a.b")));
    QVERIFY(!isSafeTaleId(QStringLiteral("\u00e9")));
  }

  // Lists pages that link to the target through a choice or a back-to link. Pages are named by
  // their 1-based position, with " — " and the trimmed label when one is set. Here b is Page 2 —
  // Cave and c is Page 3.
  void pointingPages() {
    TaleScene a = plain(QStringLiteral("a"));
    a.next = QStringLiteral("d"); // a plain next does not count
    TaleScene b = plain(QStringLiteral("b"));
    b.label = QStringLiteral("  Cave ");
    b.choices = {to(QStringLiteral("c")), to(QStringLiteral("d"))};
    TaleScene c = plain(QStringLiteral("c"));
    c.backToNext = QStringLiteral("d");
    TaleScene d = plain(QStringLiteral("d"));
    d.backToNext = QStringLiteral("d"); // itself: skipped
    QCOMPARE(pagesPointingAt(taleOf({a, b, c, d}), QStringLiteral("d")),
             (QStringList{QStringLiteral("Page 2 \u2014 Cave"), QStringLiteral("Page 3")}));
  }
};

// Runs the tests under QCoreApplication, without a GUI. The moc include is needed because a
// Q_OBJECT class is defined in this .cpp file.
QTEST_GUILESS_MAIN(TestTaleRecords)
#include "test_tale_records.moc"
