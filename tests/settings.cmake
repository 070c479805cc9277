# settings_check: startup registration and the recording shortcut on the live desktop (hotkeys, registry).
brimlet_executable(settings_check SOURCES settings_check.cpp LIBRARIES settings)
brimlet_check(settings_check PROGRAM settings_check DESKTOP
  STDOUT "^PASS: disposable registry ownership, hotkey conflict/config failure keeps old registration, atomic INI update\r?\n$")

# dialog_check: the real Settings dialog, driven with synthesized input; it carries the recorder's resources.
brimlet_executable(dialog_check SOURCES dialog_check.cpp LIBRARIES settings_resources user32 advapi32)
set(dialogLines
  "Temporary settings test: please do not type for a few seconds. No real Run entry, clips or app config are touched."
  "PASS: production Settings unowned app window, both icons, minimize/restore, reentrant open/close and real Alt-Tab from picker"
  "PASS: fresh process reloaded same shortcut and startup state"
  "PASS: real picker hook, Save, notification filtering, reopen, Cancel, process reload, startup disable")
list(JOIN dialogLines "\r?\n" dialogOutput)
if(CMAKE_CROSSCOMPILING)
  # Wine has no Alt+Tab switching: the test-only stand-in runs the check unchanged under its own keyboard hook.
  brimlet_check(dialog_check PROGRAM alttab ARGS $<TARGET_FILE_NAME:dialog_check> DESKTOP STDOUT "^${dialogOutput}\r?\n$")
else()
  brimlet_check(dialog_check PROGRAM dialog_check DESKTOP STDOUT "^${dialogOutput}\r?\n$")
endif()
# A failed expectation names the driver, the line and the expression: here the child finds no scratch key.
brimlet_check(dialog_check.reload_without_key PROGRAM dialog_check
              ARGS --reload absent.ini OrvantoBrimlet-NoSuchKey 65 EXIT 3
              STDERR "Assertion failed: RegOpenKeyExW\\(HKEY_CURRENT_USER, argv\\[3\\], 0, KEY_QUERY_VALUE, &key\\) == ERROR_SUCCESS, file tests/dialog_check, line [0-9]+")
