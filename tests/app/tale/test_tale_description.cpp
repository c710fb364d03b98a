// Reading "tale.json" while it is parsed: what a stream decides differently from a read
// of the whole tree (repeated keys, where the read stops), and the stored-size refusal
// of an import.

#include "features/tale/tale_file.h"

#include <QTest>

Q_DECLARE_METATYPE(TaleScene)

namespace {

QByteArray head(const QByteArray &extra = {}) {
  return R"({"format":1,"id":"t1","title":"T","start":"a",)" + extra;
}

QByteArray taleAround(const QByteArray &scenes, const QByteArray &extra = {}) {
  return head(extra) + R"("scenes":[)" + scenes + "]}";
}

// n pages "p0".."p<n-1>", comma-separated.
QByteArray pages(int n, int from = 0) {
  QByteArray out;
  for (int i = from; i < from + n; ++i)
    out += QByteArray(i > from ? "," : "") + R"({"id":"p)" + QByteArray::number(i) + R"("})";
  return out;
}

QString messageOf(const QByteArray &json, StoredSizeCheck check = StoredSizeCheck::Off) {
  try {
    (void)readTaleDescription(json, check);
    return QString();
  } catch (const TaleFileException &e) {
    return e.message();
  }
}

TaleScene textPage(const QString &id) {
  TaleScene s;
  s.id = id;
  s.kind = QStringLiteral("text");
  return s;
}

Tale taleOf(QList<TaleScene> scenes) {
  Tale t;
  t.id = QStringLiteral("t1");
  t.title = QStringLiteral("T");
  t.scenes = std::move(scenes);
  return normalizeTale(t);
}

} // namespace

class TestTaleDescription : public QObject {
  Q_OBJECT
private slots:
  void whatTheStreamDecides_data() {
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("message"); // empty: accepted

    const QByteArray ok = R"({"id":"a"})";
    const QByteArray broken = R"({"id":""})";
    // Repeated keys of the tale object: a later one would undo what was decided.
    QTest::newRow("format twice") << taleAround(ok, R"("format":1,)") << "This is not a tale file.";
    QTest::newRow("scenes twice") << head() + R"("scenes":[],"scenes":[)" + ok + "]}"
                                  << "This is not a tale file.";
    QTest::newRow("theme twice") << taleAround(ok, R"("theme":null,"theme":"x",)")
                                 << "This is not a tale file.";
    // A rule decided on a first value stops the read before a repeat could be seen.
    QTest::newRow("format broken, then repeated")
        << QByteArray(R"({"format":0,"format":1,"id":"t","title":"","start":"","scenes":[]})")
        << "This Reader plays format 1 tales.";
    QTest::newRow("unknown key twice") << taleAround(ok, R"("x":1,"x":[{}],)") << "";
    // Inside a page, choice or back-to button the last value still wins.
    QTest::newRow("page text twice, last good") << taleAround(R"({"id":"a","text":1,"text":"ok"})") << "";
    QTest::newRow("page text twice, last bad")
        << taleAround(R"({"id":"a","text":"ok","text":1})") << "Page text must be a string.";
    QTest::newRow("choice next twice")
        << taleAround(R"({"id":"a","choices":[{"text":"","next":"","next":"a"},{"text":"","next":"a"}]})")
        << "";
    QTest::newRow("choices twice, last null")
        << taleAround(R"({"id":"a","choices":[3],"choices":null})") << "";
    QTest::newRow("backTo twice, last good")
        << taleAround(R"({"id":"a","backTo":{"text":1},"backTo":{"next":"a"}})") << "";

    // A broken page stops the read where it is, once every earlier rule is known to hold:
    // what follows (more pages, broken text) is never looked at.
    QTest::newRow("late page broken, text cut after it")
        << head() + R"("scenes":[)" + pages(20000) + "," + broken + R"(,{"id":)"
        << "A page needs an id.";
    QTest::newRow("page not an object, bad UTF-8 after")
        << head() + R"("scenes":[)" + ok + ",[1],\"\xc0\xaf\"]}"
        << "A page must be an object.";
    QTest::newRow("format broken first, text cut")
        << QByteArray(R"({"format":2,"scenes":[{"id")") << "This Reader plays format 1 tales.";
    // ...but not before: a later key may still break an earlier rule.
    QTest::newRow("pages first, then format broken")
        << QByteArray(R"({"scenes":[{"id":""}],"format":2,"id":"t","title":"","start":""})")
        << "This Reader plays format 1 tales.";
    QTest::newRow("pages first, then all good")
        << QByteArray(R"({"scenes":[{"id":""}],"format":1,"id":"t","title":"","start":""})")
        << "A page needs an id.";
    QTest::newRow("pages first, text cut before the format")
        << QByteArray("{\"scenes\":[{\"id\":\"\"}],\"form") << "This is not a tale file.";
    QTest::newRow("repeated id far apart")
        << taleAround(pages(70000) + R"(,{"id":"p69999"},{"id":"p5"})") << "Page ids must be unique.";
    QTest::newRow("70,000 distinct ids") << taleAround(pages(70000)) << "";
    QTest::newRow("broken page after repeated ids")
        << taleAround(ok + "," + ok + "," + pages(3) + "," + broken) << "A page needs an id.";
    QTest::newRow("theme broken before a broken page")
        << taleAround(ok + "," + broken, R"("theme":5,)") << "A page needs an id.";
    // The end of the tale object decides nothing until the text after it is JSON too.
    QTest::newRow("broken rule, text after the object")
        << QByteArray(R"({"format":1,"id":"t"} x)") << "This is not a tale file.";
    QTest::newRow("broken rule, nothing after the object")
        << QByteArray(R"({"format":1,"id":"t"} )") << "A tale needs a title.";
    // The nesting limit holds wherever it is broken, even after a broken page.
    QTest::newRow("too deep after a broken page")
        << taleAround(broken + "," + QByteArray(70, '[') + QByteArray(70, ']')) << "This is not a tale file.";
    QTest::newRow("deep but allowed, skipped")
        << taleAround(ok, R"("x":)" + QByteArray(62, '[') + QByteArray(62, ']') + ",") << "";

    // Choices: only what the rules need is kept, in the rules' order.
    QByteArray eleven;
    for (int i = 0; i < 11; ++i)
      eleven += QByteArray(i ? "," : "") + R"({"text":"c","next":"a","x":[{}]})";
    QTest::newRow("eleven good choices, then not an object")
        << taleAround(R"({"id":"a","choices":[)" + eleven + ",5]}") << "A choice must be an object.";
    QTest::newRow("twelve good choices")
        << taleAround(R"({"id":"a","choices":[)" + eleven + "," + R"({"text":"c","next":"a"})" + "]}")
        << "A page offers 2 to 10 choices, or none.";
    QTest::newRow("bad choice, then not an object")
        << taleAround(R"({"id":"a","choices":[{"text":"c"},5]})") << "A choice needs text and a next page.";
    QTest::newRow("choices broken, id given last")
        << taleAround(R"({"choices":[[]],"text":2,"id":"a"})") << "Page text must be a string.";
    QTest::newRow("values of the wrong type with insides")
        << taleAround(R"({"id":"a","label":{"x":[1,{}]},"text":"w"})") << "Page label must be a string.";
  }
  void whatTheStreamDecides() {
    QFETCH(QByteArray, json);
    QFETCH(QString, message);
    QCOMPARE(messageOf(json), message);
  }

  // What a page is read as does not depend on keys no rule reads, however large.
  void unreadValuesLeaveNoTrace() {
    const QByteArray noise = R"("x":[)" + QByteArray("{},").repeated(50000) + R"({"y":"z"}],)";
    const Tale plain = readTaleDescription(
        taleAround(R"({"id":"a","text":"w","backTo":{"next":"b"}},{"id":"b","kind":"media"})"));
    const Tale noisy =
        readTaleDescription(taleAround(R"({"id":"a",)" + noise + R"("text":"w","backTo":{)" + noise +
                                           R"("next":"b"}},{"id":"b",)" + noise + R"("kind":"media"})",
                                       noise));
    QCOMPARE(noisy, plain);
    QCOMPARE(noisy.scenes.size(), 2);
    QCOMPARE(noisy.scenes[0].backToNext, std::optional<QString>("b"));
  }

  // The page's share of the stored description is never overestimated, and exact for a
  // page without links or escaped characters.
  void pageShareOfTheStoredText_data() {
    QTest::addColumn<TaleScene>("page");
    QTest::addColumn<bool>("exact");

    TaleScene minimal = textPage("a");
    QTest::newRow("minimal") << minimal << true;
    TaleScene media = minimal.copyWith({.text = QString("Hello there"),
                                        .image = QString("assets/a.png"),
                                        .audio = QString("assets/a.m4a"),
                                        .lineAtTop = true,
                                        .audioLoop = false,
                                        .label = QString("  Start  ")});
    media.kind = QStringLiteral("media");
    QTest::newRow("picture, sound, flags, label") << media << true;
    TaleScene video =
        media.copyWith({.video = QString("assets/v.mp4"), .videoMuted = true, .videoLoop = true});
    QTest::newRow("video over picture") << video << true;
    QTest::newRow("video not muted") << video.copyWith({.videoMuted = false, .videoLoop = false}) << true;
    QTest::newRow("blank label") << minimal.copyWith({.label = QString("   ")}) << true;
    QTest::newRow("wide characters") << minimal.copyWith(
                                            {.text = QString::fromUtf8("caf\u00e9 \u6f22\u5b57 \U0001F98A")})
                                     << true;
    QTest::newRow("escaped characters")
        << minimal.copyWith({.text = QString("say \"hi\"\n\t\\ \x01")}) << false;
    QTest::newRow("choices") << minimal.copyWith({.choices = QList<TaleChoice>{{"x", "a"}, {"y", "a"}}})
                             << false;
  }
  void pageShareOfTheStoredText() {
    QFETCH(TaleScene, page);
    QFETCH(bool, exact);
    // One page alone adds "[\n" + page + "\n  ]" to an empty list, and its id as the start.
    const qint64 empty = writeTaleDescription(taleOf({})).size();
    const Tale one = taleOf({page});
    const qint64 share = writeTaleDescription(one).size() - empty - 4 - one.start.toUtf8().size();
    const qint64 estimate = storedPageBytesAtLeast(one.scenes[0]);
    QVERIFY2(estimate <= share, qPrintable(QString("%1 > %2").arg(estimate).arg(share)));
    if (exact)
      QCOMPARE(estimate, share);
  }

  // An import refuses a description as soon as the pages read so far would be stored past
  // the cap, and never one the writer stores just within it.
  void storedSizeCap() {
    // Small as it comes: 300,000 bare pages, far past the cap once stored indented.
    QByteArray many = head() + R"("scenes":[)" + pages(300000) + "]}";
    QVERIFY(many.size() < kMaxTaleJsonBytes / 2);
    QCOMPARE(readTaleDescription(many).scenes.size(), 300000);
    QCOMPARE(messageOf(many, StoredSizeCheck::RefusePastCap), QString("This is not a tale file."));
    // Refused where the cap is passed, not at the end: the text is cut after that point.
    many.chop(many.size() - many.indexOf(R"("p290000")"));
    QCOMPARE(messageOf(many, StoredSizeCheck::RefusePastCap), QString("This is not a tale file."));
    QCOMPARE(messageOf(many), QString("This is not a tale file.")); // cut: not JSON
  }

  // Whatever links the pages have once stored, a description stored one byte under the cap
  // is never refused early.
  void storedJustWithinTheCapReads_data() {
    QTest::addColumn<QString>("links");
    QTest::newRow("next") << "next";
    QTest::newRow("choices") << "choices";
    QTest::newRow("back to") << "back to";
    QTest::newRow("all three") << "all";
  }
  void storedJustWithinTheCapReads() {
    QFETCH(QString, links);
    QList<TaleScene> scenes;
    for (int i = 0; i < 30000; ++i) {
      // Short ids: the shortest links there are.
      TaleScene page = textPage(QString::number(i, 36));
      const QString other = QString::number((i + 7) % 30000, 36);
      const int kind = links == "all" ? i % 3 : links == "choices" ? 1 : links == "back to" ? 2 : 0;
      if (kind == 1)
        page.choices = {TaleChoice{"", other}, TaleChoice{"", "0"}};
      else if (kind == 2)
        page = page.copyWith({.backToText = QString(), .backToNext = other});
      scenes << page;
    }
    Tale tale = taleOf(scenes);
    const qint64 without = writeTaleDescription(tale).size();
    tale.scenes[1].text = QString(kMaxTaleJsonBytes - without - 1, QChar('x'));
    const QByteArray stored = writeTaleDescription(tale);
    QCOMPARE(stored.size(), kMaxTaleJsonBytes - 1);
    QCOMPARE(readTaleDescription(stored, StoredSizeCheck::RefusePastCap), tale);
  }
};

QTEST_GUILESS_MAIN(TestTaleDescription)
#include "test_tale_description.moc"
