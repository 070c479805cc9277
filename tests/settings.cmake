# settings_check: startup registration and the recording shortcut on the live desktop (hotkeys, registry).
brimlet_executable(settings_check SOURCES settings_check.cpp LIBRARIES settings)
brimlet_check(settings_check PROGRAM settings_check DESKTOP
  STDOUT "^PASS: disposable registry ownership, hotkey conflict/config failure keeps old registration, atomic INI update[\r\n]+$")
