// Pixel helpers, the JPEG encoder and the camera check of the host's media layer.

#include "host/media/camera_check.h"
#include "host/media/jpeg_encoder.h"
#include "host/media/media_frames.h"

#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

using media::FrameSize;

namespace {
// A frame whose pixel (x, y) holds the bytes x, y, 0x5a, 0xff.
std::vector<uint8_t> numbered(uint32_t w, uint32_t h, uint32_t pitch, bool bottomUp) {
  // Bytes the loop never writes, the row padding past w pixels, stay 0xee, so a copy that also
  // copied padding would show it.
  std::vector<uint8_t> buf(size_t(pitch) * h, 0xee);
  for (uint32_t y = 0; y < h; ++y) {
    // Bottom-up frames keep image row y at memory row h-1-y. For h=5, image row 0 sits in the last
    // memory row, 4.
    const uint32_t memRow = bottomUp ? h - 1 - y : y;
    for (uint32_t x = 0; x < w; ++x) {
      uint8_t *p = buf.data() + size_t(memRow) * pitch + size_t(x) * 4;
      p[0] = uint8_t(x);
      p[1] = uint8_t(y);
      p[2] = 0x5a;
      p[3] = 0xff;
    }
  }
  return buf;
}
} // namespace

class TestMediaFrames : public QObject {
  Q_OBJECT
private slots:
  void outputSizes_data() {
    QTest::addColumn<uint>("w");
    QTest::addColumn<uint>("h");
    QTest::addColumn<uint>("outW");
    QTest::addColumn<uint>("outH");
    // Expected sizes fit the longer side within 1920. For example 1000x3000 scales by 1920/3000 =
    // 0.64 to 640x1920, and 1921x1081 gives 1081*1920/1921 ≈ 1080.4, truncated to 1080.
    QTest::newRow("4K down to 1080p") << 3840u << 2160u << 1920u << 1080u;
    QTest::newRow("portrait at exactly 1920") << 1080u << 1920u << 1080u << 1920u;
    QTest::newRow("just over, truncated") << 1921u << 1081u << 1920u << 1080u;
    QTest::newRow("tall") << 1000u << 3000u << 640u << 1920u;
    // Odd results drop to the even number below (1279 → 1278), while a zero or one-pixel side is
    // raised to 2. The 10000x3 row gives 3*0.192 ≈ 0.6, which becomes 2.
    QTest::newRow("odd sides rounded down") << 1279u << 719u << 1278u << 718u;
    QTest::newRow("unknown size") << 0u << 0u << 2u << 2u;
    QTest::newRow("one pixel raised to 2") << 1u << 1u << 2u << 2u;
    QTest::newRow("very thin") << 10000u << 3u << 1920u << 2u;
  }
  void outputSizes() {
    QFETCH(uint, w);
    QFETCH(uint, h);
    QFETCH(uint, outW);
    QFETCH(uint, outH);
    const FrameSize size = media::outputSize(w, h);
    QCOMPARE(size.width, outW);
    QCOMPARE(size.height, outH);
  }

  void copyRows_data() {
    QTest::addColumn<bool>("bottomUp");
    QTest::addColumn<uint>("pitch");
    // The first row is 7*4+12 = 40 bytes, 28 of pixels and 12 of padding.
    QTest::newRow("top-down, padded rows") << false << 7u * 4 + 12;
    QTest::newRow("bottom-up") << true << 7u * 4;
    QTest::newRow("bottom-up, padded rows") << true << 7u * 4 + 4;
  }
  void copyRows() {
    QFETCH(bool, bottomUp);
    QFETCH(uint, pitch);
    const uint32_t w = 7, h = 5;
    const auto src = numbered(w, h, pitch, bottomUp);
    // The pointer still points at the buffer's start with a negative stride. The expectation is
    // that copyFrameRows then takes the last memory row as the top image row.
    const int64_t stride = bottomUp ? -int64_t(pitch) : int64_t(pitch);
    // The destination is packed tightly at w*4 bytes per row, with no padding.
    std::vector<uint8_t> dst(w * h * 4, 0);
    QVERIFY(media::copyFrameRows(src.data(), src.size(), stride, w, h, dst.data(), dst.size()));
    for (uint32_t y = 0; y < h; ++y)
      for (uint32_t x = 0; x < w; ++x) {
        const uint8_t *p = dst.data() + (size_t(y) * w + x) * 4;
        QCOMPARE(int(p[0]), int(x));
        QCOMPARE(int(p[1]), int(y)); // row 0 is the top row, whatever the memory order
      }
  }

  void shortBuffersAreRefused() {
    const uint32_t w = 4, h = 3;
    auto src = numbered(w, h, w * 4, false);
    std::vector<uint8_t> dst(w * h * 4, 0);
    // One byte short of the last row.
    QVERIFY(!media::copyFrameRows(src.data(), src.size() - 1, w * 4, w, h, dst.data(), dst.size()));
    // With a negative stride, h+1 = 4 rows of 16 bytes need 64 bytes, but the source holds 48.
    QVERIFY(!media::copyFrameRows(src.data(), src.size(), -int64_t(w * 4), w, h + 1, dst.data(), dst.size()));
    // A stride narrower than a row.
    QVERIFY(!media::copyFrameRows(src.data(), src.size(), w * 4 - 4, w, h, dst.data(), dst.size()));
    // A destination too small.
    QVERIFY(!media::copyFrameRows(src.data(), src.size(), w * 4, w, h, dst.data(), dst.size() - 4));
    // The scaling call has the same source check: the source is one byte short of 48.
    QVERIFY(!media::scaleFrameNearest(src.data(), src.size() - 1, w * 4, w, h, dst.data(), dst.size(), 2, 2));
    // A 2x2 output needs 16 bytes, so 15 is refused.
    QVERIFY(!media::scaleFrameNearest(src.data(), src.size(), w * 4, w, h, dst.data(), 15, 2, 2));
    // None of the refused calls wrote into the destination.
    QVERIFY(std::all_of(dst.begin(), dst.end(), [](uint8_t b) { return b == 0; }));
    // The stride's sign does not overflow at its extreme.
    QCOMPARE(media::sourceBytesNeeded(INT64_MIN, 4, 2), size_t(0));
  }

  void nearestNeighbour_data() {
    QTest::addColumn<bool>("bottomUp");
    QTest::newRow("top-down") << false;
    QTest::newRow("bottom-up") << true;
  }
  void nearestNeighbour() {
    QFETCH(bool, bottomUp);
    const uint32_t w = 10, h = 6, ow = 4, oh = 4;
    // Rows are padded by 8 bytes to 48, so sampling must step by the stride and not by w*4.
    const auto src = numbered(w, h, w * 4 + 8, bottomUp);
    const int64_t stride = bottomUp ? -int64_t(w * 4 + 8) : int64_t(w * 4 + 8);
    std::vector<uint8_t> dst(ow * oh * 4, 0);
    QVERIFY(media::scaleFrameNearest(src.data(), src.size(), stride, w, h, dst.data(), dst.size(), ow, oh));
    for (uint32_t y = 0; y < oh; ++y)
      for (uint32_t x = 0; x < ow; ++x) {
        const uint8_t *p = dst.data() + (size_t(y) * ow + x) * 4;
        // The expected source column is x*w/ow. With w=10 and ow=4 that gives columns 0, 2, 5 and
        // 7, and rows y*6/4 give 0, 1, 3 and 4.
        QCOMPARE(int(p[0]), int(x * w / ow));
        QCOMPARE(int(p[1]), int(y * h / oh));
        QCOMPARE(int(p[2]), 0x5a);
      }
  }

  // A plane read through a quarter turn and scaled matches turning the whole plane first
  // and then picking the nearest sample, the order in which a player would show it.
  void planeTurnedAndScaled_data() {
    QTest::addColumn<int>("turns");
    QTest::addColumn<uint>("ow");
    QTest::addColumn<uint>("oh");
    for (int turns = 0; turns < 4; ++turns) {
      // Odd turn counts swap width and height, so the "same size" row asks for 5x9 after one or
      // three turns.
      const bool sideways = turns % 2;
      QTest::addRow("%d quarter turns, same size", turns)
          << turns << (sideways ? 5u : 9u) << (sideways ? 9u : 5u);
      QTest::addRow("%d quarter turns, smaller", turns) << turns << 4u << 3u;
    }
  }
  void planeTurnedAndScaled() {
    QFETCH(int, turns);
    QFETCH(uint, ow);
    QFETCH(uint, oh);
    // The plane has one byte per sample and a 12-byte pitch for 9 samples. Each sample holds y*9+x
    // (0..44), so any misplaced read shows as a wrong value.
    const uint32_t w = 9, h = 5, pitch = 12;
    std::vector<uint8_t> src(pitch * h, 0xee);
    for (uint32_t y = 0; y < h; ++y)
      for (uint32_t x = 0; x < w; ++x)
        src[y * pitch + x] = uint8_t(y * w + x);
    // The plane turned clockwise, one quarter at a time.
    std::vector<uint8_t> shown(src.begin(), src.end());
    uint32_t sw = w, sh = h, sp = pitch;
    for (int t = 0; t < turns; ++t) {
      std::vector<uint8_t> next(size_t(sw) * sh);
      for (uint32_t y = 0; y < sw; ++y)
        for (uint32_t x = 0; x < sh; ++x)
          next[y * sh + x] = shown[(sh - 1 - x) * sp + y];
      shown = next;
      std::swap(sw, sh);
      // Turned planes are packed tightly, so their pitch equals their new width.
      sp = sw;
    }
    // Three spare bytes per output row check that samplePlane steps by dstPitch.
    const uint32_t dstPitch = ow + 3;
    std::vector<uint8_t> dst(dstPitch * oh, 0);
    QVERIFY(media::samplePlane({src.data(), pitch, w, h}, turns, dst.data(), dstPitch, ow, oh));
    for (uint32_t y = 0; y < oh; ++y)
      for (uint32_t x = 0; x < ow; ++x)
        QCOMPARE(int(dst[y * dstPitch + x]), int(shown[(y * sh / oh) * sp + x * sw / ow]));
    // Pitches narrower than a row are refused.
    QVERIFY(!media::samplePlane({src.data(), w - 1, w, h}, turns, dst.data(), dstPitch, ow, oh));
    // A destination pitch narrower than ow is refused too.
    QVERIFY(!media::samplePlane({src.data(), pitch, w, h}, turns, dst.data(), ow - 1, ow, oh));
  }

  void jpegOfRedOverBlue() {
    const uint32_t w = 32, h = 16;
    // The pixel byte order here is blue, green, red, then an unused fourth byte.
    std::vector<uint8_t> pixels(w * h * 4);
    for (uint32_t y = 0; y < h; ++y)
      for (uint32_t x = 0; x < w; ++x) {
        uint8_t *p = pixels.data() + (y * w + x) * 4;
        const bool top = y < h / 2;
        p[0] = top ? 0 : 255; // blue
        p[1] = 0;
        p[2] = top ? 255 : 0; // red
        p[3] = 0;             // the fourth byte is not alpha: it must not matter
      }
    QByteArray jpeg;
    QVERIFY(media::encodeJpeg(pixels.data(), pixels.size(), w, h, jpeg));
    // The output must begin with the JPEG start-of-image marker.
    QVERIFY(jpeg.startsWith("\xff\xd8"));
    QImage image;
    QVERIFY(image.loadFromData(jpeg, "JPEG"));
    QCOMPARE(image.size(), QSize(int(w), int(h)));
    // Samples at rows 2 and 13 lie away from the colour edge at row 8, where compression blends
    // the two halves. The 200 and 60 thresholds allow for lossy error.
    const QColor top = image.pixelColor(16, 2), bottom = image.pixelColor(16, 13);
    QVERIFY2(top.red() > 200 && top.blue() < 60, qPrintable(top.name()));
    QVERIFY2(bottom.blue() > 200 && bottom.red() < 60, qPrintable(bottom.name()));

    QVERIFY(!media::encodeJpeg(pixels.data(), pixels.size() - 1, w, h, jpeg));
    // After a refusal, the output is emptied even though it held the earlier successful encoding.
    QVERIFY(jpeg.isEmpty());
    // A zero width is refused.
    QVERIFY(!media::encodeJpeg(pixels.data(), pixels.size(), 0, h, jpeg));
  }

  void cameraCheckIgnoresWhatIsNoDevice() {
    QTemporaryDir dir;
    QFile fake(dir.filePath("video0"));
    QVERIFY(fake.open(QIODevice::WriteOnly));
    fake.close();
    // A plain file named like a video device in the searched directory does not count as a camera,
    // and a missing directory yields none.
    QVERIFY(!media::detectCamera(dir.path()));
    QVERIFY(!media::detectCamera(dir.filePath("missing")));
  }
};

// The test runs the slots under a QCoreApplication, so it needs no window system.
QTEST_GUILESS_MAIN(TestMediaFrames)
#include "test_media_frames.moc"
