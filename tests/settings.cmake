# settings_check: startup registration and the recording shortcut on the live desktop (hotkeys, registry).
brimlet_executable(settings_check SOURCES settings_check.cpp LIBRARIES settings)
brimlet_check(settings_check PROGRAM settings_check DESKTOP
  STDOUT "^PASS: disposable registry ownership, hotkey conflict/config failure keeps old registration, atomic INI update[\r\n]+$")

# dialog_check: the real Settings dialog, driven with synthesized input; it carries the recorder's resources.
# Alt+Tab needs a window switcher: the stand-in runs the check unchanged under its own keyboard hook.
brimlet_executable(dialog_check SOURCES dialog_check.cpp LIBRARIES settings_resources user32 advapi32)
set(dialogLines
  "Temporary settings test: please do not type for a few seconds. No real Run entry, clips or app config are touched."
  "PASS: production Settings unowned app window, both icons, minimize/restore, reentrant open/close and real Alt-Tab from picker"
  "PASS: fresh process reloaded same shortcut and startup state"
  "PASS: real picker hook, Save, notification filtering, reopen, Cancel, process reload, startup disable")
list(JOIN dialogLines "\r?\n" dialogOutput)
brimlet_check(dialog_check PROGRAM alttab ARGS $<TARGET_FILE_NAME:dialog_check> DESKTOP STDOUT "^${dialogOutput}\r?\n$")
