/*
 * Records each window request in its own field and also as one entry in `journal`, so a test can
 * check either what was asked or the order across all kinds of request. messageBox and
 * waitProcessingEvents run the `whileOpen` hook with `nestedLoops` raised, and
 * insideNestedEventLoop reports exactly that count. messageBox records the box before the hook
 * runs, then answers from `script` or from a default that depends on the box's buttons.
 */
#include "scripted_window_services.h"

namespace veltar::testing {

Answer ScriptedWindowServices::messageBox(const std::string& text, const std::string& title,
                                          Icon icon, Buttons buttons) {
    boxes.push_back(ShownBox{text, title, icon, buttons});
    journal.push_back("box:" + text);
    // The hook runs before an answer is taken, so when the script is empty an answer the hook
    // queues answers this very box.
    if (whileOpen) {
        ++nestedLoops;
        whileOpen();
        --nestedLoops;
    }
    if (!script.empty()) {
        Answer answer = script.front();
        script.pop_front();
        return answer;
    }
    // Yes/No boxes default to Yes; every other box, OK/Cancel included, defaults to Ok.
    return buttons == Buttons::YesNo ? Answer::Yes : Answer::Ok;
}

void ScriptedWindowServices::setPollingTimer(bool on) {
    timerOn = on;
    // Every call is kept, including repeats of the same value, so a test can count the switches.
    timerSwitches.push_back(on);
    journal.push_back(on ? "timer:on" : "timer:off");
}

void ScriptedWindowServices::showWindow(Window w) {
    windowEvents.push_back({WindowEvent::Kind::Show, w});
    // The window is written into the journal as its enum's integer value.
    journal.push_back("show:" + std::to_string(static_cast<int>(w)));
}

void ScriptedWindowServices::hideWindow(Window w) {
    windowEvents.push_back({WindowEvent::Kind::Hide, w});
    journal.push_back("hide:" + std::to_string(static_cast<int>(w)));
}

void ScriptedWindowServices::closeWindow(Window w) {
    windowEvents.push_back({WindowEvent::Kind::Close, w});
    journal.push_back("close:" + std::to_string(static_cast<int>(w)));
}

void ScriptedWindowServices::quit() {
    ++quitCalls;
    journal.push_back("quit");
}

void ScriptedWindowServices::setBusyPointer(bool on) {
    busy = on;
    busySwitches.push_back(on);
    journal.push_back(on ? "busy:on" : "busy:off");
}

void ScriptedWindowServices::waitProcessingEvents(int milliseconds) {
    waits.push_back(milliseconds);
    journal.push_back("wait:" + std::to_string(milliseconds));
    if (whileOpen) {
        ++nestedLoops;
        whileOpen();
        --nestedLoops;
    }
}

void ScriptedWindowServices::setCaption(Window w, const std::string& caption) {
    captions[w] = caption;
    journal.push_back("caption:" + std::to_string(static_cast<int>(w)) + ":" + caption);
}

void ScriptedWindowServices::setControlEnabled(Window w, const std::string& control,
                                               bool on) {
    // The key joins the window's integer value and the control name, as in "1:print".
    const std::string key = std::to_string(static_cast<int>(w)) + ":" + control;
    enabled[key] = on;
    journal.push_back("enable:" + key + (on ? ":on" : ":off"));
}

bool ScriptedWindowServices::addTrayIcon(const std::string& tip) {
    journal.push_back("tray:add");
    // Without a notification area the icon and tip are left unchanged and false is returned, but
    // the attempt is still in the journal.
    if (!trayHostPresent) return false;
    trayIconShown = true;
    trayTip = tip;
    return true;
}

void ScriptedWindowServices::removeTrayIcon() {
    trayIconShown = false;
    journal.push_back("tray:remove");
}

void ScriptedWindowServices::popupTrayMenu() {
    ++trayMenuPopups;
    journal.push_back("tray:menu");
}

std::vector<std::string> ScriptedWindowServices::boxTexts() const {
    std::vector<std::string> texts;
    for (const ShownBox& box : boxes) texts.push_back(box.text);
    return texts;
}

void ScriptedWindowServices::setTrayState(TrayState state, const std::string& tip) {
    trayStates.emplace_back(state, tip);
    journal.push_back("tray:state:" + std::to_string(static_cast<int>(state)));
}

bool ScriptedWindowServices::showTrayMessage(const std::string& title, const std::string& text) {
    trayMessages.push_back(title + ": " + text);
    journal.push_back("tray:message");
    // Every balloon is recorded; the result says whether an icon exists to show it.
    return trayIconShown;
}

bool ScriptedWindowServices::windowShown(Window w) const {
    // The last show, hide or close of the window decides.
    for (auto it = windowEvents.rbegin(); it != windowEvents.rend(); ++it) {
        if (it->window == w) return it->kind == WindowEvent::Kind::Show;
    }
    return false;
}

}  // namespace veltar::testing
