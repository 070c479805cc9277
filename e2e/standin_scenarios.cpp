// Scenarios on OrvantoBrimlet_standin, the recorder built on the video stand-in: what a recording does.
#include "e2e/scenarios.h"

#include <windows.h>
#include <shellapi.h>

#include <algorithm>
#include <cstdint>
#include <fstream>

#include "e2e/drive.h"
#include "e2e/kit.h"
#include "e2e/standin_kit.h"
#include "standins/video/standin_clip.h"
#include "storage/storage.h"

using namespace std::chrono_literals;
using namespace drive;
using namespace kit;
using notices::Notice;

namespace {

struct Drag {
    POINT from;
    POINT to;
    RECT region; // what the overlay makes of the drag
};

// A drag from the top left to the bottom right of a region that needs no trimming.
Drag across(const RECT& region)
{
    return {{region.left, region.top}, {region.right, region.bottom}, region};
}

// From the shortcut to the red frame around the dragged region; returns the overlay.
HWND beginRecording(const Recorder& recorder, const Drag& drag)
{
    pressShortcut();
    expectSelecting(recorder, "after the shortcut");
    drive::drag(drag.from, drag.to);
    const HWND overlay = recorder.overlayWindow();
    expect(waitFor([&] { return framing(overlay, drag.region); }, Patience),
           "no red frame around " + describe(drag.region) + "; the overlay is at " + describe(windowRect(overlay)));
    return overlay;
}

// One recording from the shortcut to the clip on the clipboard; returns the published clip.
std::filesystem::path recordOnce(const Recorder& recorder, const Profile& profile, Notices& notices, const Drag& drag)
{
    emptyClipboard();
    notices.awaitBalloon();
    const HWND overlay = beginRecording(recorder, drag);
    const RECT& r = drag.region;
    expectRedFrame(r);
    // Read once the ring shows: the whole frame is painted by then.
    expect(screenPixel({r.left, r.top}) != FrameRed && screenPixel({r.right - 1, r.bottom - 1}) != FrameRed,
           "the frame reaches into the region");
    std::filesystem::path dropped;
    {
        // The pattern stays until the clip is handed off, so that the recording's last frame shows it too.
        const Pattern screen(r, true);
        awaitRecordedPattern(profile, r);
        pressKeys({VK_ESCAPE});
        expect(waitFor([&] { return !(dropped = clipboardDrop()).empty(); }, Patience),
               "no clip reached the clipboard");
    }
    expect(!visible(overlay), "the frame outlived the recording");
    notices.expectNext(FinishedAndCopied, "of a recording");

    const std::filesystem::path clip = profile.recordings() / dropped.filename();
    expect(clip::ownedName(clip.filename().native()), "the clip's name is not an owned name: " + narrow(clip.native()));
    expect(dropped == storage::physicalPath(clip, true), "the drop does not name the clip's physical path");
    const auto ledgerNames = ledger(profile.recordings());
    expect(!ledgerNames.empty() && ledgerNames.back() == clip.filename().native(),
           "the ledger does not end with the clip");

    const standin::Clip frames = standin::readClip(clip);
    const auto width = static_cast<std::uint32_t>(r.right - r.left);
    const auto height = static_cast<std::uint32_t>(r.bottom - r.top);
    expect(frames.width == width && frames.height == height, "the clip's size is not the region's");
    expect(!frames.samples.empty(), "the clip holds no frame");
    expect(frames.samples.back().bytes == patternNv12(r), "the last frame does not show the region " + describe(r));
    return clip;
}

void expectOnlyClips(const Profile& profile, const std::vector<std::filesystem::path>& clips)
{
    std::vector<std::wstring> expected{L"completed.txt"};
    std::vector<std::wstring> names;
    for (const auto& clip : clips)
        names.push_back(clip.filename().native());
    expected.insert(expected.end(), names.begin(), names.end());
    std::sort(expected.begin(), expected.end());
    expect(filesIn(profile.recordings()) == expected, "the Recordings folder does not hold exactly the newest clips");
    expect(ledger(profile.recordings()) == names, "the ledger does not list the newest clips, oldest first");
}

constexpr wchar_t IdleMenu[] =
    L"1 Record region | 2 [Stop recording (Esc)] | 3 Open recent clips | 4 Settings\u2026 | - | 6 Exit";
constexpr wchar_t RecordingMenu[] =
    L"1 [Record region] | 2 Stop recording (Esc) | 3 Open recent clips | 4 [Settings\u2026] | - | 6 Exit";
constexpr wchar_t FinishingMenu[] =
    L"1 [Record region] | 2 [Stop recording (Esc)] | 3 Open recent clips | 4 [Settings\u2026] | - | 6 Exit";

// Whether the samples lie on the 30-per-second grid from 0, each in a later slot and lasting its own slot.
bool onTheGrid(const std::vector<standin::Sample>& samples)
{
    constexpr std::int64_t Ticks = 10'000'000;
    std::int64_t previous = -1;
    for (const standin::Sample& sample : samples) {
        const std::int64_t slot = (sample.time * 30 + Ticks / 2) / Ticks;
        if (slot * Ticks / 30 != sample.time || slot <= previous ||
            sample.duration != (slot + 1) * Ticks / 30 - sample.time)
            return false;
        previous = slot;
    }
    return !samples.empty() && samples.front().time == 0;
}

} // namespace

namespace scenarios {

void recordings(const std::filesystem::path& recorderFile)
{
    Profile profile(L"recordings");
    Notices notices(profile);
    const Pattern background(PatternArea, false);
    Recorder recorder(recorderFile);
    recorder.awaitShortcut();
    // Reversed, odd-sized and smallest drags among them; each region lies on the pattern.
    const Drag drags[] = {
        {{100, 100}, {421, 301}, {100, 100, 420, 300}}, {{421, 301}, {100, 100}, {100, 100, 420, 300}},
        {{200, 200}, {216, 216}, {200, 200, 216, 216}}, {{50, 70}, {151, 171}, {50, 70, 150, 170}},
        {{700, 500}, {300, 250}, {300, 250, 700, 500}}, {{40, 60}, {760, 560}, {40, 60, 760, 560}},
    };
    std::vector<std::filesystem::path> clips;
    for (const Drag& drag : drags) {
        try {
            clips.push_back(recordOnce(recorder, profile, notices, drag));
        } catch (const Failure& failure) {
            throw Failure("recording " + std::to_string(clips.size() + 1) + ": " + failure.what());
        }
    }
    expect(!std::filesystem::exists(clips.front()), "the oldest of six clips was kept");
    expectOnlyClips(profile, {clips.begin() + 1, clips.end()});

    // Retention that cannot rewrite the ledger only warns: the clip stays, unlisted, and still reaches the clipboard.
    const std::filesystem::path blocked = profile.recordings() / L"completed.txt.new";
    std::filesystem::create_directory(blocked);
    const auto listed = ledger(profile.recordings());
    emptyClipboard();
    notices.awaitBalloon();
    beginRecording(recorder, across({100, 100, 260, 220}));
    awaitRecordedFrames(profile, {100, 100, 260, 220}, 1);
    pressKeys({VK_ESCAPE});
    std::filesystem::path dropped;
    expect(waitFor([&] { return !(dropped = clipboardDrop()).empty(); }, Patience),
           "a clip whose retention failed was not handed off");
    const std::filesystem::path kept = profile.recordings() / dropped.filename();
    expect(clip::ownedName(kept.filename().native()) && std::filesystem::exists(kept),
           "a clip whose retention failed is not in Recordings");
    expect(ledger(profile.recordings()) == listed, "a failed retention changed the ledger");
    std::filesystem::remove(blocked);
    // The warning outlasts the hand-off: the notice that ends it repeats the warning.
    const std::vector<Notice> warned = notices.next(3);
    const std::wstring retention = L"Clip saved; retention warning: ";
    expect(warned.size() == 3 && warned[0] == Notice{NIIF_INFO, Finishing} && warned[1].icon == NIIF_ERROR &&
               warned[1].text.starts_with(retention) && warned[1].text.size() > retention.size() &&
               warned[2] == Notice{NIIF_WARNING, Copied + (L"\n" + warned[1].text)},
           "the notices of a failed retention were " + noticesText(warned));

    // A file that takes the clip's name while it is recorded is never replaced: the recording fails instead, and
    // its partial file goes.
    emptyClipboard();
    notices.awaitBalloon();
    beginRecording(recorder, across({100, 100, 260, 220}));
    const std::filesystem::path partial = awaitRecordedFrames(profile, {100, 100, 260, 220}, 1);
    const std::filesystem::path squatted = profile.recordings() / partial.stem().stem(); // less ".partial.mp4"
    std::ofstream(squatted, std::ios::binary) << "mine";
    const auto before = filesIn(profile.recordings());
    pressKeys({VK_ESCAPE});
    expect(waitFor([&] { return !std::filesystem::exists(partial); }, Patience), "the partial file survived");
    expectHidden(recorder, "after a failed publish");
    expect(fileText(squatted) == "mine", "the publish replaced a file of the clip's name");
    std::filesystem::path seen;
    waitFor([&] { return !(seen = clipboardDrop()).empty(); }, 1500ms);
    expect(seen.empty(), "a clip that was not published reached the clipboard: " + narrow(seen.native()));
    auto after = filesIn(profile.recordings());
    after.push_back(partial.filename().native());
    std::sort(after.begin(), after.end());
    expect(after == before, "a failed publish left or took a file");
    notices.expectNext({{NIIF_INFO, Finishing}, {NIIF_ERROR, L"Cannot publish completed MP4"}}, "of a failed publish");
    pressShortcut();
    expectSelecting(recorder, "after a failed publish");
    pressKeys({VK_ESCAPE});
    expectHidden(recorder, "after Escape");
    exitFromMenu(recorder);
}

void refusals(const std::filesystem::path& recorderFile)
{
    Profile profile(L"refusals");
    Notices notices(profile);
    Recorder recorder(recorderFile);
    recorder.awaitShortcut();

    pressShortcut();
    expectSelecting(recorder, "after the shortcut");
    drag({100, 100}, {114, 140}); // 14 wide
    expectHidden(recorder, "after a region under 16 pixels");
    // The refusal's notice is the recorder's last act on the drag.
    expectStays(
        [&] {
            notices.expectNext({{NIIF_ERROR, L"Choose a region from 16\u00D716 to 3840\u00D72160 on one monitor."}},
                               "after a region under 16 pixels");
        },
        [&] { return !visible(recorder.overlayWindow()); }, "a too small region was framed");

    chooseFromMenu(recorder, {VK_DOWN, VK_RETURN}); // "Record region"
    expectSelecting(recorder, "after Record region");
    pressKeys({VK_ESCAPE});
    expectHidden(recorder, "after Escape");

    // The shell's reports of a single click do nothing; a double click begins a selection.
    for (const LPARAM click : {WM_LBUTTONDOWN, WM_LBUTTONUP, WM_MOUSEMOVE})
        PostMessageW(recorder.trayWindow(), TrayCallbackMessage, 1, click);
    expectStays(
        queueHandled(recorder), [&] { return !visible(recorder.overlayWindow()); },
        "a single click on the icon began a selection");
    PostMessageW(recorder.trayWindow(), TrayCallbackMessage, 1, WM_LBUTTONDBLCLK);
    expectSelecting(recorder, "after a double click on the icon");
    drive::moveMouse({300, 300});
    mouseButton(MOUSEEVENTF_LEFTDOWN);
    moveMouse({400, 400});
    rightClick({400, 400});
    mouseButton(MOUSEEVENTF_LEFTUP);
    expectHidden(recorder, "after a right-click");
    expect(filesIn(profile.recordings()).empty(), "a refused selection left a file");

    // While recording, neither the shortcut nor a second copy interrupts it.
    const RECT region{300, 300, 400, 400};
    const HWND overlay = beginRecording(recorder, across(region));
    awaitRecordedFrames(profile, region, 1);
    pressShortcut();
    expectStays(
        queueHandled(recorder), [&] { return framing(overlay, region); }, "the shortcut interrupted a recording");
    expect(runToEnd(recorderFile, L"") == 0, "a second copy did not end with 0");
    expectNoSettings(
        recorder,
        [&] {
            notices.expectNext({{NIIF_INFO, L"Finish the current capture before opening Settings."}},
                               "of a second copy's request for Settings during a recording");
        },
        "during a recording");
    // The Escape that stops a recording reaches no other program; once stopped, Escape is free again.
    emptyClipboard();
    {
        KeyWitness witness;
        witness.pressEscapeUnseen();
        expect(waitFor([] { return !clipboardDrop().empty(); }, Patience), "the recording was not handed off");
        expect(witness.escapes() == 0, "the Escape that stopped the recording reached another program");
        witness.pressEscape();
        expect(waitFor([&] { return witness.escapes() == 1; }, Patience),
               "Escape does not reach programs after a recording");
    }
    notices.expectNext(FinishedAndCopied, "of a recording that a second copy asked for Settings");

    // While Settings is open, the shortcut starts nothing.
    expect(runToEnd(recorderFile, L"") == 0, "a second copy did not end with 0");
    const HWND dialog = waitForSettings(recorder);
    pressShortcut();
    expectStays(
        queueHandled(recorder), [&] { return !visible(overlay); },
        "the shortcut began a selection while Settings was open");
    closeSettings(recorder, dialog);
    pressShortcut();
    expectSelecting(recorder, "after Settings closed");
    // Closing during a selection abandons it and ends at once.
    PostMessageW(recorder.trayWindow(), WM_CLOSE, 0, 0);
    expectCleanExit(recorder);
    expect(filesIn(profile.recordings()).size() == 2, "an abandoned selection left a file");
}

void exitWhileRecording(const std::filesystem::path& recorderFile)
{
    Profile profile(L"exit");
    Notices notices(profile);
    Recorder recorder(recorderFile);
    recorder.awaitShortcut();
    emptyClipboard();
    beginRecording(recorder, across({500, 300, 900, 600}));
    awaitRecordedFrames(profile, {500, 300, 900, 600}, 1);
    exitFromMenu(recorder);
    const auto names = ledger(profile.recordings());
    expect(names.size() == 1, "Exit during a recording did not publish one clip");
    const std::filesystem::path clip = profile.recordings() / names.front();
    expectOnlyClips(profile, {clip});
    expect(clipboardDrop() == storage::physicalPath(clip, true), "the clip was not handed off before the end");
    notices.expectNext(FinishedAndCopied, "of a recording ended by Exit");
}

// The hand-off retries for about two seconds: a clipboard held for a second after the clip is published still gets
// it, one held until the recorder gives up does not, and the clip stays in Recordings either way.
void busyClipboard(const std::filesystem::path& recorderFile)
{
    Profile profile(L"clipboard");
    Notices notices(profile);
    Recorder recorder(recorderFile);
    recorder.awaitShortcut();
    const RECT region{600, 400, 840, 560};
    // Escape ends a recording while this program holds the clipboard.
    const auto stopWithClipboardHeld = [&] {
        emptyClipboard();
        beginRecording(recorder, across(region));
        awaitRecordedFrames(profile, region, 1);
        expect(OpenClipboard(nullptr) != FALSE, "cannot hold the clipboard");
        pressKeys({VK_ESCAPE});
    };
    const Notice gaveUp{NIIF_ERROR, L"Clip saved, but file or clipboard access failed. Open recent clips to copy it "
                                    L"manually."};
    std::vector<std::filesystem::path> clips;
    for (const bool briefly : {true, false}) {
        stopWithClipboardHeld();
        std::filesystem::path dropped;
        if (briefly) {
            expect(waitFor([&] { return ledger(profile.recordings()).size() == clips.size() + 1; }, Patience),
                   "the clip was not published");
            // The hand-off begins after the publish; its retries must outlast the hold.
            const auto published = std::chrono::steady_clock::now();
            pause(1000ms);
            CloseClipboard();
            const auto held = std::chrono::steady_clock::now() - published;
            expect(waitFor([&] { return !(dropped = clipboardDrop()).empty(); }, Patience),
                   "a briefly held clipboard did not get the clip; it was held " +
                       std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(held).count()) +
                       " ms after the publish");
            notices.expectNext({{NIIF_INFO, Finishing}, {NIIF_INFO, Copied}}, "of a hand-off to a busy clipboard");
        } else {
            // Held until the recorder says it gave up: no clip may follow.
            const std::vector<Notice> ended = notices.next(2);
            CloseClipboard();
            expect(ended == std::vector<Notice>{{NIIF_INFO, Finishing}, gaveUp},
                   "the notices of a hand-off to a clipboard held throughout were " + noticesText(ended));
            expect(!waitFor([&] { return !(dropped = clipboardDrop()).empty(); }, 1500ms),
                   "the hand-off outlived its retries");
        }
        const auto names = ledger(profile.recordings());
        expect(names.size() == clips.size() + 1, "the clip was not published");
        clips.push_back(profile.recordings() / names.back());
        pressShortcut();
        expectSelecting(recorder, "after the hand-off ended");
        pressKeys({VK_ESCAPE});
        expectHidden(recorder, "after Escape");
    }
    expectOnlyClips(profile, clips);

    // Closing during the hand-off waits for it to end, then ends the program.
    stopWithClipboardHeld();
    expect(waitFor([&] { return ledger(profile.recordings()).size() == clips.size() + 1; }, Patience),
           "the clip was not published");
    clips.push_back(profile.recordings() / ledger(profile.recordings()).back());
    PostMessageW(recorder.trayWindow(), WM_CLOSE, 0, 0);
    const bool outlived = !recorder.exited(500ms);
    CloseClipboard();
    expect(outlived, "the recorder ended before its hand-off");
    expectCleanExit(recorder);
    expect(clipboardDrop() == storage::physicalPath(clips.back(), true), "the clip was not handed off before the end");
    notices.expectNext(FinishedAndCopied, "of a hand-off that Exit waited for");
}

// Windows ending the session during a recording: the clip is on disk before the end is acknowledged; an end that is
// then cancelled still leaves the recording stopped and handed off.
void sessionEnd(const std::filesystem::path& recorderFile)
{
    Profile profile(L"session");
    Notices notices(profile);
    Recorder recorder(recorderFile);
    recorder.awaitShortcut();
    std::vector<std::filesystem::path> clips;
    for (BOOL const ending : {TRUE, FALSE}) {
        emptyClipboard();
        beginRecording(recorder, across({200, 200, 520, 440}));
        awaitRecordedFrames(profile, {200, 200, 520, 440}, 1);
        expect(sendToTray(recorder, WM_QUERYENDSESSION, 0) == 1, "the recorder refused the end of the session");
        sendToTray(recorder, WM_ENDSESSION, ending);
        if (ending) {
            const auto names = ledger(profile.recordings());
            expect(names.size() == 1, "the clip was not published before WM_ENDSESSION returned");
            clips.push_back(profile.recordings() / names.front());
            expectOnlyClips(profile, clips);
        }
        std::filesystem::path dropped;
        expect(waitFor([&] { return !(dropped = clipboardDrop()).empty(); }, Patience),
               "the stopped recording was not handed off");
        if (!ending)
            clips.push_back(profile.recordings() / dropped.filename());
        expect(dropped == storage::physicalPath(clips.back(), true), "the drop does not name the clip");
        notices.expectNext({{NIIF_INFO, Copied}}, "of a recording stopped by the end of the session");
    }
    expectOnlyClips(profile, clips);
    exitFromMenu(recorder);
}

// The tray menu the user sees grays what the state forbids; its "Stop recording (Esc)" stops a recording.
void trayMenu(const std::filesystem::path& recorderFile)
{
    Profile profile(L"menu");
    Notices notices(profile);
    Recorder recorder(recorderFile);
    recorder.awaitShortcut();
    expectOpenMenu(recorder, IdleMenu, "while idle");
    closeMenu(recorder);
    emptyClipboard();
    beginRecording(recorder, across({200, 200, 520, 440}));
    awaitRecordedFrames(profile, {200, 200, 520, 440}, 1);
    expectOpenMenu(recorder, RecordingMenu, "while recording");
    pressEach({VK_DOWN, VK_DOWN, VK_RETURN});
    expect(waitFor([] { return !clipboardDrop().empty(); }, Patience),
           "Stop recording (Esc) did not end the recording");
    notices.expectNext(FinishedAndCopied, "of a recording stopped from the menu");
    exitFromMenu(recorder);
}

// Finishing a clip can take seconds on Windows. From the stop on, while the writer still holds the clip, the red
// frame is gone and Escape belongs to other programs again; before, the hook swallows Escape's key-ups too.
void finishing(const std::filesystem::path& recorderFile)
{
    Profile profile(L"finishing");
    Notices notices(profile);
    FinalizeGate gate;
    Recorder recorder(recorderFile);
    recorder.awaitShortcut();
    emptyClipboard();
    const RECT region{200, 200, 520, 440};
    const HWND overlay = beginRecording(recorder, across(region));
    awaitRecordedFrames(profile, region, 1);
    KeyWitness witness;
    witness.releaseEscapeUnseen();
    expectStays(
        queueHandled(recorder), [&] { return framing(overlay, region); }, "an Escape key-up ended the recording");
    expect(witness.releases() == 0, "an Escape key-up passed the hook during the recording");

    witness.pressEscapeUnseen();
    expect(waitFor([&] { return !visible(overlay); }, Patience), "the red frame stays while the clip is finishing");
    expect(witness.escapes() == 0, "the Escape that stopped the recording reached another program");
    const int released = witness.releases();
    witness.pressEscape();
    expect(waitFor([&] { return witness.escapes() == 1 && witness.releases() == released + 1; }, Patience),
           "Escape does not reach programs while the clip is finishing");
    expectOpenMenu(recorder, FinishingMenu, "while the clip is finishing");
    closeMenu(recorder);
    const auto names = filesIn(profile.recordings());
    expect(std::none_of(names.begin(), names.end(), [](const std::wstring& name) { return clip::ownedName(name); }) &&
               clipboardDrop().empty(),
           "the clip was published while its writer was held");

    gate.release();
    expect(waitFor([] { return !clipboardDrop().empty(); }, Patience), "the finished clip was not handed off");
    notices.expectNext(FinishedAndCopied, "of a clip held while finishing");
    exitFromMenu(recorder);
}

// Stray outcomes in every state of the cycle change nothing: the recording still ends on Escape with its clip
// published, ledgered and handed off, and Exit still ends the program with 0. A held Finalize holds Finishing.
void strayOutcomes(const std::filesystem::path& recorderFile)
{
    Profile profile(L"stray");
    FinalizeGate gate;
    Notices notices(profile);
    Recorder recorder(recorderFile);
    recorder.awaitShortcut();
    emptyClipboard();
    sendStrayEnds(recorder, "while idle");
    expectStays(
        queueHandled(recorder), [&] { return !visible(recorder.overlayWindow()); },
        "stray outcomes while idle showed the overlay");
    // The shell reports no click while the tray menu is open; another program's report opens no second menu.
    openTrayMenu(recorder);
    PostMessageW(recorder.trayWindow(), TrayCallbackMessage, 1, WM_RBUTTONUP);
    expectStays(
        queueHandled(recorder), [&] { return menusShown(recorder) == 1; }, "a second tray menu opened over the first");
    closeMenu(recorder);
    pressShortcut();
    expectSelecting(recorder, "after stray outcomes while idle");
    sendStrayEnds(recorder, "while selecting");
    expectStays(
        queueHandled(recorder), [&] { return selecting(recorder.overlayWindow()); },
        "stray outcomes ended the selection");
    const Drag drag = across({200, 200, 520, 440});
    drive::drag(drag.from, drag.to);
    const HWND overlay = recorder.overlayWindow();
    expect(waitFor([&] { return framing(overlay, drag.region); }, Patience), "no red frame after stray outcomes");
    sendStrayEnds(recorder, "while recording");
    expectStays(
        queueHandled(recorder), [&] { return framing(overlay, drag.region); }, "stray outcomes ended the recording");
    // Two frames before the stop: the clip must hold more than one.
    awaitRecordedFrames(profile, drag.region, 2);
    expect(filesIn(profile.recordings()).size() == 1, "more than the partial file while recording");

    pressKeys({VK_ESCAPE});
    expectHidden(recorder, "after Escape");
    sendStrayOutcomes(recorder, "while finishing");
    expect(ledger(profile.recordings()).empty(), "the clip was published before the stray outcomes were handled");
    // The clipboard held by this driver keeps the recorder handing off.
    expect(OpenClipboard(nullptr) != FALSE, "cannot hold the clipboard");
    gate.release();
    const bool published = waitFor([&] { return ledger(profile.recordings()).size() == 1; }, Patience);
    if (published) {
        pause(300ms);
        sendStrayOutcomes(recorder, "while handing off");
    }
    CloseClipboard();
    expect(published, "the clip was not published after stray outcomes");
    std::filesystem::path dropped;
    expect(waitFor([&] { return !(dropped = clipboardDrop()).empty(); }, Patience), "the clip was not handed off");
    const std::filesystem::path clip = profile.recordings() / ledger(profile.recordings()).front();
    expect(dropped == storage::physicalPath(clip, true), "the drop does not name the clip");
    expectOnlyClips(profile, {clip});
    expect(standin::readClip(clip).samples.size() > 1, "the clip holds too few frames");

    sendStrayOutcomes(recorder, "after the hand-off");
    notices.expectNext(FinishedAndCopied, "of a recording among stray outcomes");
    exitFromMenu(recorder);
}

// A duplication lost during a recording (a lock screen, a UAC prompt) ends it early: the frames written so far are
// a clip like any other, and the notices say why. Lost before the first frame, the recording fails and leaves nothing.
void lostDuplication(const std::filesystem::path& recorderFile)
{
    constexpr std::size_t Frames = 45;
    const StandinSetting lost(L"BRIMLET_STANDIN_FRAMES", std::to_wstring(Frames).c_str());
    Profile profile(L"lost");
    Notices notices(profile);
    Recorder recorder(recorderFile);
    recorder.awaitShortcut();
    emptyClipboard();
    beginRecording(recorder, across({200, 200, 520, 440}));
    std::filesystem::path dropped;
    expect(waitFor([&] { return !(dropped = clipboardDrop()).empty(); }, Patience), "the early end was not handed off");
    expectHidden(recorder, "after the duplication was lost");
    const auto names = ledger(profile.recordings());
    expect(names.size() == 1, "the early end did not publish one clip");
    const std::filesystem::path clip = profile.recordings() / names.front();
    expect(dropped == storage::physicalPath(clip, true), "the drop does not name the clip");
    expectOnlyClips(profile, {clip});
    const standin::Clip frames = standin::readClip(clip);
    expect(frames.samples.size() == Frames,
           "the clip holds " + std::to_string(frames.samples.size()) + " frames, not " + std::to_string(Frames));
    expect(onTheGrid(frames.samples), "the clip's frames are off the grid");
    const std::wstring lostText = L"Acquire desktop (display mode/lock changed) (0x887a0026)";
    const std::wstring early = L"Recording stopped early: " + lostText;
    notices.expectNext({{NIIF_ERROR, early}, {NIIF_WARNING, Copied + (L"\n" + early)}}, "of an early end");

    // The stand-in's duplication stays lost: the next recording has no first frame.
    emptyClipboard();
    pressShortcut();
    expectSelecting(recorder, "after an early end");
    drive::drag({200, 200}, {520, 440});
    notices.expectNext({{NIIF_ERROR, lostText}}, "of a recording without a frame");
    expectHidden(recorder, "after the recording failed");
    expectOnlyClips(profile, {clip});
    expect(clipboardDrop().empty(), "a failed recording reached the clipboard");
    exitFromMenu(recorder);
}

// Holds the overlay in a drag and then as a red frame while another program photographs the screen: each pose
// is announced by a file in the working folder that the photographer deletes when it has the picture.
void poses(const std::filesystem::path& recorderFile)
{
    const auto hold = [](const wchar_t* pose) {
        const std::filesystem::path marker = std::wstring(pose) + L".ready";
        std::ofstream(marker) << "ready\n";
        expect(waitFor([&] { return !std::filesystem::exists(marker); }, 120s), "nobody took the picture");
    };
    Profile profile(L"poses");
    const Pattern background(PatternArea, false);
    Recorder recorder(recorderFile);
    recorder.awaitShortcut();
    pressShortcut();
    expectSelecting(recorder, "after the shortcut");
    moveMouse({300, 200});
    mouseButton(MOUSEEVENTF_LEFTDOWN);
    moveMouse({500, 350});
    moveMouse({701, 461});
    hold(L"overlay-drag");
    mouseButton(MOUSEEVENTF_LEFTUP);
    RECT const region{300, 200, 700, 460};
    expect(waitFor([&] { return framing(recorder.overlayWindow(), region); }, Patience), "no red frame");
    {
        const Pattern screen(region, true);
        hold(L"recording-frame");
        pressKeys({VK_ESCAPE});
    }
    expect(waitFor([] { return !clipboardDrop().empty(); }, Patience), "the recording was not handed off");
    exitFromMenu(recorder);
}

} // namespace scenarios
