// The editor's side of the host link in process, with a client that records what the editor hands it: the window it
// is attached to, the current layer on every change and selection, the document names of New, Open and Save, the
// refusals of closing (the prompt's Cancel, or a close request while a modal window is open) and the end of the
// client when closing goes through.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

#include "editor/editor_window.h"
#include "editor_test_support.h"
#include "hostlink/client.h"
#include "private_desktop.h"

namespace ombrel {
namespace {

const bool g_desktop = testing::UsePrivateDesktop();

struct Record {
  std::vector<std::string> events;  // "attach", "publish N", "name X", "refused"
  std::vector<std::vector<uint8_t>> published;
  bool deleted = false;
};
Record g_record;

class RecordingClient : public HostLinkClient {
 public:
  ~RecordingClient() override { g_record.deleted = true; }
  bool IsConnected() const override { return true; }
  void AttachWindow(BusWindow window) override {
    g_record.events.push_back("attach");
    HostLinkClient::AttachWindow(window);
  }
  Transfer CreateTransfer(const void* bytes, uint32_t size) override {
    const auto* p = static_cast<const uint8_t*>(bytes);
    return new std::vector<uint8_t>(p, p + size);
  }
  void Post(uint32_t id, uint32_t value) override {
    if (id == kBusCloseRefused) g_record.events.push_back("refused");
    if (id == kBusChanged) OnDataRequest(value);  // fetch at once, as a host does
  }
  void PostTransfer(uint32_t id, Transfer* transfer) override {
    auto* bytes = static_cast<std::vector<uint8_t>*>(*transfer);
    if (id == kBusDocumentName) g_record.events.push_back("name " + std::string(bytes->begin(), bytes->end() - 1));
    if (id == kBusData) {
      g_record.events.push_back("publish");
      g_record.published.push_back(*bytes);
    }
    delete bytes;
    *transfer = nullptr;
  }
  const uint8_t* OpenTransfer(Transfer* transfer) override {
    return static_cast<std::vector<uint8_t>*>(*transfer)->data();
  }
  void CloseTransfer(Transfer* transfer, const uint8_t*) override {
    delete static_cast<std::vector<uint8_t>*>(*transfer);
    *transfer = nullptr;
  }
  bool IsValidTransfer(Transfer transfer) const override { return transfer != nullptr; }
};

// The editor with a client, as if a host had started it.
class LinkedEditor : public EditorWindow {
 public:
  LinkedEditor() {
    hostLink_ = new RecordingClient;
    testing::WithoutArguments(*this);
  }
};

using testing::Drain;
using testing::g_answer;
using testing::g_prompts;

TEST(EditorLink, TheEditorFeedsItsClient) {
  g_record = Record{};
  g_prompts.clear();
  g_answer = IDCANCEL;
  Application::SetMessageHook(&testing::RecordPrompt);
  {
    LinkedEditor editor;
    editor.SetResizable(false);
    ASSERT_TRUE(editor.Setup());
    ASSERT_FALSE(g_record.events.empty());
    EXPECT_EQ(g_record.events[0], "attach");
    EXPECT_EQ(editor.HostLink()->AttachedWindow(), editor.MainWindow());

    // Invert on layer 2: that layer, as the view holds it.
    g_record.events.clear();
    SetFocus(editor.View(1)->Handle());
    editor.ApplyOperation(24);
    ASSERT_FALSE(g_record.published.empty());
    EXPECT_EQ(std::memcmp(g_record.published.back().data(), editor.View(1)->Pixels(), kLayerBytes), 0);
    EXPECT_EQ(g_record.events.back(), "publish");

    // New names the untitled document (the empty text) and publishes the cleared layer.
    g_answer = IDNO;
    g_record.events.clear();
    SingleDocumentApplication::NewCommand(0, 0);
    EXPECT_EQ(g_record.events, (std::vector<std::string>{"publish", "name "}));

    // Save and Open name the document with its path.
    const std::string path = testing::TempFolder("ombrel_editor_link_test") + "named.vex";
    testing::WriteAll(path, std::string_view("vex02\x18\x00\x00", 8));
    g_record.events.clear();
    ASSERT_TRUE(editor.OpenFile(path, false));
    EXPECT_EQ(g_record.events.back(), "name " + path);
    g_record.events.clear();
    ASSERT_TRUE(editor.SaveFile(false));
    EXPECT_EQ(g_record.events, std::vector<std::string>{"name " + path});

    // A close request while a modal window is open is refused without asking; Cancel in the prompt refuses too.
    editor.ApplyOperation(24);
    g_record.events.clear();
    g_prompts.clear();
    EnableWindow(editor.MainWindow(), FALSE);
    EXPECT_FALSE(editor.QueryClose());
    EXPECT_TRUE(g_prompts.empty());
    EnableWindow(editor.MainWindow(), TRUE);
    g_answer = IDCANCEL;
    EXPECT_FALSE(editor.QueryClose());
    EXPECT_EQ(g_prompts.size(), 1u);
    EXPECT_EQ(g_record.events, (std::vector<std::string>{"refused", "refused"}));
    EXPECT_FALSE(g_record.deleted);

    // Closing goes through: the client is gone (which tells the host) and the editor no longer has one.
    g_answer = IDNO;
    EXPECT_TRUE(editor.QueryClose());
    EXPECT_TRUE(g_record.deleted);
    EXPECT_EQ(editor.HostLink(), nullptr);
    editor.CloseForTesting();
    Drain();
    editor.Teardown();
    DeleteFileA(path.c_str());
  }
  // A window destroyed without a granted close still ends the client with the application.
  g_record = Record{};
  {
    LinkedEditor editor;
    editor.SetResizable(false);
    ASSERT_TRUE(editor.Setup());
    editor.CloseForTesting();
    Drain();
    editor.Teardown();
    EXPECT_FALSE(g_record.deleted);
  }
  EXPECT_TRUE(g_record.deleted);
  Application::SetMessageHook(nullptr);
}

}  // namespace
}  // namespace ombrel
