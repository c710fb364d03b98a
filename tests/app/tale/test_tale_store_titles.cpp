// The titles an import checks for a clash, kept by the store between imports: every
// change to the library since they were gathered (the store's own, another program's,
// one in the same tick that keeps a file's size and time) shows in the next import.

#include "test_tale_store_fixture.h"

#include <QCoroTask>
#include <QFileInfo>

#include <functional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

struct Library {
  StoreFixture &fx;
  std::shared_ptr<TaleStore> store;
  QString clash; // a title the import must find taken
};

// Imports a one-page tale of that title under id; the title it lands with.
QString importTitled(Library &lib, const QString &title, const QString &id) {
  const QString source = lib.fx.work(id + QStringLiteral(".in.nvq"));
  writeTaleFile(source, makeTale(QStringLiteral("source"), title, {page(QStringLiteral("s1"))}), {},
                lib.fx.work(QStringLiteral("m")));
  return wait(lib.store->importFile(source, id)).tale.title;
}

QByteArray taleBytes(Library &lib, const QString &id, const QString &title) {
  const QString file = lib.fx.work(QStringLiteral("bytes.nvq"));
  writeTaleFile(file, makeTale(id, title, {page(QStringLiteral("s1"))}), {},
                lib.fx.work(QStringLiteral("m")));
  return readBytes(file);
}

// Writes over a file's bytes in place: same inode, no new name in any folder.
void overwriteInPlace(const QString &path, const QByteArray &bytes) {
  QFile file(path);
  QVERIFY(file.open(QIODevice::ReadWrite));
  QCOMPARE(file.write(bytes), bytes.size());
  QVERIFY(file.resize(bytes.size()));
}

// A hard link: the same file under another name.
void giveSecondName(const QString &file, const QString &name) {
  QCOMPARE(::link(QFile::encodeName(file).constData(), QFile::encodeName(name).constData()), 0);
}

void outsideTale(Library &lib, const QString &path, const QString &id, const QString &title) {
  writeTaleFile(path, makeTale(id, title, {page(QStringLiteral("s1"))}), {},
                lib.fx.work(QStringLiteral("m")));
}

struct Change {
  const char *name;
  std::function<void(Library &)> before; // before the titles are first gathered
  std::function<void(Library &)> change; // between one import and the next
  QString clash;
  QString free; // a title the import must find free
};

const QList<Change> &changes() {
  const auto nothing = [](Library &) {};
  static const QList<Change> table{
      {"nothing changed", nothing, nothing, "Owl", "Fox"},
      {"outside copy, written in place", nothing,
       [](Library &lib) {
         outsideTale(lib, lib.fx.work("fox.nvq"), "fox", "Fox");
         writeBytes(lib.fx.inTales("fox-copy.nvq"), readBytes(lib.fx.work("fox.nvq")));
       },
       "Fox", "Gnu"},
      {"outside copy, renamed into place", nothing,
       [](Library &lib) {
         outsideTale(lib, lib.fx.work("fox.nvq"), "fox", "Fox");
         QCOMPARE(::rename(QFile::encodeName(lib.fx.work("fox.nvq")).constData(),
                           QFile::encodeName(lib.fx.inTales("fox.nvq")).constData()),
                  0);
       },
       "Fox", "Gnu"},
      {"outside delete", nothing, [](Library &lib) { QVERIFY(QFile::remove(lib.fx.inTales("old.nvq"))); },
       "Emu", "Owl"},
      {"outside rename", nothing,
       [](Library &lib) { QVERIFY(QFile::rename(lib.fx.inTales("old.nvq"), lib.fx.inTales("moved.nvq"))); },
       "Owl", "Fox"},
      {"outside rename over another tale", nothing,
       [](Library &lib) {
         QCOMPARE(::rename(QFile::encodeName(lib.fx.inTales("emu.nvq")).constData(),
                           QFile::encodeName(lib.fx.inTales("old.nvq")).constData()),
                  0);
       },
       "Emu", "Owl"},
      {"same-tick rewrite keeping size and time", nothing,
       [](Library &lib) {
         // Another title of the same stored size, written over the file, then its time put
         // back: what a rewrite within one tick of the file system's clock looks like.
         const QString path = lib.fx.inTales("old.nvq");
         struct stat before {};
         QCOMPARE(::stat(QFile::encodeName(path).constData(), &before), 0);
         QByteArray bytes;
         for (const char *title : {"Elk", "Ewe", "Eel", "Ant", "Bat", "Cat", "Dog", "Yak"}) {
           bytes = taleBytes(lib, "old", title);
           lib.clash = title;
           if (bytes.size() == before.st_size)
             break;
         }
         QCOMPARE(qint64(bytes.size()), qint64(before.st_size));
         overwriteInPlace(path, bytes);
         const struct timespec times[2] = {before.st_atim, before.st_mtim};
         QCOMPARE(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
         struct stat after {};
         QCOMPARE(::stat(QFile::encodeName(path).constData(), &after), 0);
         QCOMPARE(qint64(after.st_size), qint64(before.st_size));
         QCOMPARE(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
         QCOMPARE(after.st_ino, before.st_ino);
       },
       "", "Owl"},
      {"own save changing the title", nothing,
       [](Library &lib) { wait(lib.store->save(makeTale("old", "Yak", {page("s1")}))); }, "Yak", "Owl"},
      {"own draft changing the title", nothing,
       [](Library &lib) { wait(lib.store->saveWords(makeTale("old", "Yak", {page("s1")}))); }, "Yak", "Owl"},
      {"another program's draft", nothing,
       [](Library &lib) {
         wait(TaleStore::over(lib.fx.tales())->saveWords(makeTale("old", "Yak", {page("s1")})));
       },
       "Yak", "Owl"},
      {"own delete", nothing, [](Library &lib) { wait(lib.store->deleteTale("old")); }, "Emu", "Owl"},
      {"own copy", nothing,
       [](Library &lib) { wait(lib.store->cloneTale(makeTale("old", "Owl", {page("s1")}), "copy", "Yak")); },
       "Yak", "Gnu"},
      {"link to a file elsewhere, rewritten there",
       [](Library &lib) {
         outsideTale(lib, lib.fx.work("linked.nvq"), "linked", "Fox");
         QVERIFY(QFile::link(lib.fx.work("linked.nvq"), lib.fx.inTales("linked.nvq")));
       },
       [](Library &lib) { outsideTale(lib, lib.fx.work("linked.nvq"), "linked", "Gnu"); }, "Gnu", "Fox"},
      {"second name elsewhere, written through it",
       [](Library &lib) {
         outsideTale(lib, lib.fx.work("hard.nvq"), "hard", "Fox");
         QCOMPARE(::link(QFile::encodeName(lib.fx.work("hard.nvq")).constData(),
                         QFile::encodeName(lib.fx.inTales("hard.nvq")).constData()),
                  0);
       },
       [](Library &lib) { overwriteInPlace(lib.fx.work("hard.nvq"), taleBytes(lib, "hard", "Gnu")); }, "Gnu",
       "Fox"},
      {"second name given elsewhere after reading, written through it",
       [](Library &lib) { wait(lib.store->save(makeTale("hard", "Charlie", {page("s1")}))); },
       [](Library &lib) {
         giveSecondName(lib.fx.inTales("hard.nvq"), lib.fx.work("hard.nvq"));
         overwriteInPlace(lib.fx.work("hard.nvq"), taleBytes(lib, "hard", "Golf"));
       },
       "Golf", "Charlie"},
      {"second name given in the library after reading, written through it",
       [](Library &lib) { wait(lib.store->save(makeTale("hard", "Charlie", {page("s1")}))); },
       [](Library &lib) {
         giveSecondName(lib.fx.inTales("hard.nvq"), lib.fx.inTales("hard-too.nvq"));
         overwriteInPlace(lib.fx.inTales("hard-too.nvq"), taleBytes(lib, "hard", "Golf"));
       },
       "Golf", "Charlie"},
      {"library folder replaced", nothing,
       [](Library &lib) {
         QVERIFY(QDir().rename(lib.fx.tales(), lib.fx.root.filePath("docs/tales-gone")));
         outsideTale(lib, lib.fx.inTales("fox.nvq"), "fox", "Fox");
       },
       "Fox", "Owl"},
      {"more changes than the change feed holds", nothing,
       [](Library &lib) {
         QFile limit(QStringLiteral("/proc/sys/fs/inotify/max_queued_events"));
         const int queued = limit.open(QIODevice::ReadOnly) ? limit.readAll().trimmed().toInt() : 0;
         // A limit too large to pass here leaves a plain rewrite in place.
         const int turns = queued > 0 && queued <= 200000 ? queued / 2 + 1 : 0;
         // Two names touched in turn, so no change folds into the one before it.
         writeBytes(lib.fx.inTales("a.txt"), "a");
         writeBytes(lib.fx.inTales("b.txt"), "b");
         const QByteArray a = QFile::encodeName(lib.fx.inTales("a.txt"));
         const QByteArray b = QFile::encodeName(lib.fx.inTales("b.txt"));
         for (int i = 0; i <= turns; ++i) {
           QCOMPARE(::utimensat(AT_FDCWD, a.constData(), nullptr, 0), 0);
           QCOMPARE(::utimensat(AT_FDCWD, b.constData(), nullptr, 0), 0);
         }
         // Told by no change of its own: the feed is full by now.
         overwriteInPlace(lib.fx.inTales("old.nvq"), taleBytes(lib, "old", "Yak"));
       },
       "Yak", "Owl"},
  };
  return table;
}

} // namespace

class TestTaleStoreTitles : public QObject {
  Q_OBJECT
private slots:
  void importSeesEveryChangeSinceTheLastLook_data();
  void importSeesEveryChangeSinceTheLastLook();
};

void TestTaleStoreTitles::importSeesEveryChangeSinceTheLastLook_data() {
  QTest::addColumn<int>("row");
  QTest::addColumn<bool>("listFirst"); // a library list gathers the titles, else an import
  for (int i = 0; i < changes().size(); ++i) {
    QTest::addRow("%s, after a list", changes()[i].name) << i << true;
    QTest::addRow("%s, after an import", changes()[i].name) << i << false;
  }
}

void TestTaleStoreTitles::importSeesEveryChangeSinceTheLastLook() {
  QFETCH(int, row);
  QFETCH(bool, listFirst);
  const Change &change = changes()[row];
  StoreFixture fx;
  Library lib{fx, fx.store(), change.clash};
  wait(lib.store->save(makeTale("old", "Owl", {page("s1")})));
  wait(lib.store->save(makeTale("emu", "Emu", {page("s1")})));
  change.before(lib);
  if (listFirst)
    QVERIFY(!wait(lib.store->listTitles()).isEmpty());
  else
    QCOMPARE(importTitled(lib, "Warm", "warm"), QString("Warm"));

  change.change(lib);
  if (QTest::currentTestFailed())
    return;
  QCOMPARE(importTitled(lib, lib.clash, "taken"), importTaleName(lib.clash));
  QCOMPARE(importTitled(lib, change.free, "free"), change.free);
}

QTEST_GUILESS_MAIN(TestTaleStoreTitles)
#include "test_tale_store_titles.moc"
