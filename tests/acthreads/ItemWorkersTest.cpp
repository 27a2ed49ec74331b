/*
 * Tests the worker threads that fetch an item's preview picture and its download and direct links.
 * Pictures come from a small HTTP server on the loopback that counts its requests, and links come
 * from replies set on FSoap. A worker is started through the item and ends in a handler on the
 * main-thread queue, where the test copies the result out. What the worker writes back to the item
 * is checked separately from what it hands to the handler.
 */
#include <gtest/gtest.h>

#include <httplib.h>

#include <atomic>
#include <memory>
#include <string>

#include "model/uAccount.h"
#include "model/uItemWorkers.h"
#include "records/uMyItem.h"
#include "tests/acthreads/ActThreadsFixture.h"
#include "tests/fakeservice/LoopbackServer.h"

// A picture host on the loopback: "/p.png" a small picture, "/p.bin" of an
// unknown kind, "/big" a reply of declared length above the preview cap,
// "/big-chunked" one above the cap without a declared length.
class PictureHost {
 public:
  // The routes are registered before Start(), so no request can arrive ahead of its handler. The
  // handlers run on the server's threads, which is why the counter is atomic.
  PictureHost() {
    httplib::Server& routes = FServer.Routes();
    routes.Get("/p.png", [this](const httplib::Request&, httplib::Response& r) {
      ++FHits;
      r.set_content("PNGDATA", "image/png");
    });
    routes.Get("/p.bin", [this](const httplib::Request&, httplib::Response& r) {
      ++FHits;
      r.set_content("BINDATA", "application/octet-stream");
    });
    routes.Get("/big", [this](const httplib::Request&, httplib::Response& r) {
      ++FHits;
      // One byte above the cap, the smallest size that has to be refused; set_content announces
      // the length in the header.
      r.set_content(std::string(TGetMyItemPreviewThread::PreviewMaxSize + 1, 'x'), "image/jpeg");
    });
    routes.Get("/big-chunked", [this](const httplib::Request&, httplib::Response& r) {
      ++FHits;
      r.set_chunked_content_provider("image/jpeg", [](size_t offset, httplib::DataSink& sink) {
        // The provider is called again with the offset reached so far. With the cap of 20971520
        // bytes, 20 blocks of 1048576 land exactly on it, which is not yet above, so a 21st block
        // is written and the reply ends at 22020096 bytes unless the client stops earlier.
        if (offset > static_cast<size_t>(TGetMyItemPreviewThread::PreviewMaxSize)) {
          sink.done();
          return true;
        }
        const std::string block(1 << 20, 'y');
        return sink.write(block.data(), block.size());
      });
    });
    FServer.Start();
  }
  std::string URL(const std::string& path) const { return FServer.BaseURL() + path; }
  int Hits() const { return FHits; }

 private:
  fakeservice::TLoopbackServer FServer;
  std::atomic<int> FHits{0};
};

class ItemWorkersTest : public ActThreadsFixture {
 protected:
  struct TPreview {
    bool done = false;
    std::string data;  // empty: no stream
    TImgType type = itJpeg;
  };
  // The handler writes to the local p by reference, so the function stays in the queue loop until
  // p.done is set or the time-out strikes.
  TPreview Preview(TMyItem& item, intptr_t window) {
    TPreview p;
    item.StartGetPreview(window, [&](platform::TThread* t) {
      auto* w = static_cast<TGetMyItemPreviewThread*>(t);
      // A refused or missing preview arrives without a stream, and data then stays empty.
      // Otherwise the stream is moved out of the worker, which is not needed after the handler.
      if (w->myStream) {
        auto stream = std::move(w->myStream);
        p.data.assign(stream->Data().begin(), stream->Data().end());
      }
      p.type = w->previewImgType;
      p.done = true;
    });
    // Generous: the oversized replies are 20 MB, slow under the thread checker.
    EXPECT_TRUE(platform::ProcessMainQueueUntil([&] { return p.done; }, 120000));
    return p;
  }
  PictureHost FHost;
};

TEST_F(ItemWorkersTest, PreviewOutcomes) {
  struct TCase {
    const char* what;
    const char* path;  // the item's preview link on the host; null: none
    int64_t id;
    const char* data;
    TImgType type;
  };
  const TCase cases[] = {
      {"a png picture", "/p.png", 5, "PNGDATA", itPng},
      {"an unknown kind keeps the kind from before", "/p.bin", 5, "BINDATA", itJpeg},
      {"an item without link and id has no preview", nullptr, 0, "", itJpeg},
      {"a reply declared too large is refused", "/big", 5, "", itJpeg},
      {"a reply growing too large is refused", "/big-chunked", 5, "", itJpeg},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    TMyItem item;
    item.id = c.id;
    item.name = "pic";
    if (c.path) item.previewLink = FHost.URL(c.path);
    const TPreview p = Preview(item, Window);
    EXPECT_EQ(p.data, c.data);
    EXPECT_EQ(p.type, c.type);
  }
  // One line for the declared size and one for the size found while reading; the number is the cap
  // in bytes.
  EXPECT_EQ(CountLinesWith(LogLines(), "preview refused: larger than 20971520 bytes"), 2u);
  // The four rows with a link make one request each, and the row without link and id makes none.
  EXPECT_EQ(FHost.Hits(), 4) << "an oversized reply is not asked for again";
}

TEST_F(ItemWorkersTest, PreviewLinkComesFromTheServiceWhenMissing) {
  FSoap.SetReturn("getPreviewLink", FHost.URL("/p.png"));
  TMyItem item;
  item.id = 5;
  const TPreview p = Preview(item, Window);
  EXPECT_EQ(p.data, "PNGDATA");
  // The link fetched from the service is written back to the item, so a later preview need not ask
  // for it.
  EXPECT_EQ(item.previewLink, FHost.URL("/p.png"));
}

TEST_F(ItemWorkersTest, PreviewForTheMainWindowStopsWhenTheUserLeftTheFolder) {
  SetMainWindowHandle(Window);
  // The user is in folder 40 and the item lies in folder 41, so the picture is no longer wanted.
  // The rule is tested for the main window, hence the handle set on the line above.
  Account().currentDirId = 40;
  TMyItem item;
  item.id = 5;
  item.parentId = 41;
  item.previewLink = FHost.URL("/p.png");
  const TPreview p = Preview(item, Window);
  // The handle outlives this test's body, so it is put back before the checks. No request on the
  // host shows that the worker stopped before fetching.
  SetMainWindowHandle(0);
  EXPECT_EQ(p.data, "");
  EXPECT_EQ(FHost.Hits(), 0);
}

TEST_F(ItemWorkersTest, DirectLinkOutcomes) {
  FSoap.SetReturn("getFileDownloadLink", "https://dl.example/f/5");
  FSoap.SetReturn("getDirectLink", "https://cdn.example/f/5?k=1");
  struct TCase {
    const char* what;
    TProcessType type;
    int64_t id;
    const char* directLink;
    const char* itemDirectLink;  // what the item keeps
  };
  // The first two rows hand the same direct link to the handler, but with ptDownload the item's
  // own directLink stays empty. The download link is kept on the item in both.
  const TCase cases[] = {
      {"an account item gets and keeps both links", ptNone, 5, "https://cdn.example/f/5?k=1",
       "https://cdn.example/f/5?k=1"},
      {"a download request keeps the download link only", ptDownload, 5, "https://cdn.example/f/5?k=1", ""},
      {"an item the service cannot know has no link", ptDownload, 0, "", ""},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    TMyItem item;
    item.id = c.id;
    item.name = "report.pdf";
    bool done = false;
    std::string directLink = "unset";
    item.StartGetDirectLink(c.type, false, [&](platform::TThread* t) {
      directLink = static_cast<TGetItemDirectLinkThread*>(t)->directLink;
      done = true;
    });
    ASSERT_TRUE(platform::ProcessMainQueueUntil([&] { return done; }, 20000));
    EXPECT_EQ(directLink, c.directLink);
    EXPECT_EQ(item.directLink, c.itemDirectLink);
    // Depends on the id alone: 5 is known to the service, and 0 cannot be asked for.
    EXPECT_EQ(item.downloadLink, c.id > 0 ? "https://dl.example/f/5" : "");
  }
  // Logged once, by the row with id 0.
  EXPECT_EQ(CountLinesWith(LogLines(), "Download link field is empty for the file: report.pdf"), 1u);
}
