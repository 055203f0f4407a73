; The Windows installer, orvo-<version>-setup.exe: a per-user installation (no administrator)
; of both programs into %LOCALAPPDATA%\Programs\Orvo, a Start-menu entry, an uninstaller
; listed under the installed apps, and the viewer offered for WIL, WZL, WIS and JPK files.
;   makensis -INPUTCHARSET UTF8 -DVERSION=0.1 -DPAYLOAD=<folder of the zip> -DOUTFILE=<setup.exe> orvo.nsi
; The uninstaller removes the files it installed and nothing else: files the user or the
; program put in the installation folder stay, and the folder with them.

Unicode true
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel user

!include "MUI2.nsh"
!include "LogicLib.nsh"

!define PRODUCT "Orvo微端工具"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Orvo"
!define PROGID "Orvo.ImageLibrary"
; Named by orvo-desktop.exe while it runs.
!define RUNNING_MUTEX "OrvoDesktopRunning"

Name "${PRODUCT}"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\Orvo"
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
BrandingText "${PRODUCT} ${VERSION}"

VIProductVersion "${VERSION}.0.0"
VIAddVersionKey /LANG=0 "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=0 "FileDescription" "${PRODUCT} ${VERSION} 安装程序"
VIAddVersionKey /LANG=0 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=0 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=0 "CompanyName" "orvo"
VIAddVersionKey /LANG=0 "LegalCopyright" "orvo"

!define MUI_ICON "orvo-desktop.ico"
!define MUI_UNICON "orvo-desktop.ico"
!define MUI_FINISHPAGE_RUN "$INSTDIR\orvo-desktop.exe"
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "SimpChinese"

; The installed files, one list for the installer and the uninstaller.
!macro ProgramFiles Action
  !insertmacro ${Action} "orvo-desktop.exe"
  !insertmacro ${Action} "orvo.exe"
  !insertmacro ${Action} "README.md"
  !insertmacro ${Action} "licences\CLI11.txt"
  !insertmacro ${Action} "licences\GPL-2.txt"
  !insertmacro ${Action} "licences\GPL-3.txt"
  !insertmacro ${Action} "licences\LGPL-3.txt"
  !insertmacro ${Action} "licences\Qt.txt"
  !insertmacro ${Action} "licences\Qt-translations.txt"
  !insertmacro ${Action} "licences\gcc-runtime.txt"
  !insertmacro ${Action} "licences\libpng.txt"
  !insertmacro ${Action} "licences\mingw-w64-runtime.txt"
  !insertmacro ${Action} "licences\nettle.txt"
  !insertmacro ${Action} "licences\zlib.txt"
!macroend
!macro InstallFile Name
  File "/oname=${Name}" "${PAYLOAD}\${Name}"
!macroend
!macro RemoveFile Name
  Delete "$INSTDIR\${Name}"
!macroend

; A running copy would keep its files; it is closed by the user first.
!macro RefuseWhileRunning Message
  System::Call 'kernel32::OpenMutexW(i 0x00100000, i 0, w "${RUNNING_MUTEX}") p .r0'
  ${If} $0 P<> 0
    System::Call 'kernel32::CloseHandle(p r0)'
    MessageBox MB_OK|MB_ICONSTOP "${Message}" /SD IDOK
    SetErrorLevel 3
    Quit
  ${EndIf}
!macroend

Function .onInit
  SetShellVarContext current
  !insertmacro RefuseWhileRunning "${PRODUCT} 正在运行。请先关闭它，再安装。"
FunctionEnd

Function un.onInit
  SetShellVarContext current
  !insertmacro RefuseWhileRunning "${PRODUCT} 正在运行。请先关闭它，再卸载。"
FunctionEnd

; Offers the viewer for one extension: listed under "Open with", and the default only where
; the extension has none yet.
!macro Associate Extension
  WriteRegStr HKCU "Software\Classes\${Extension}\OpenWithProgids" "${PROGID}" ""
  ReadRegStr $0 HKCR "${Extension}" ""
  ${If} $0 == ""
    WriteRegStr HKCU "Software\Classes\${Extension}" "" "${PROGID}"
  ${EndIf}
!macroend
!macro Dissociate Extension
  DeleteRegValue HKCU "Software\Classes\${Extension}\OpenWithProgids" "${PROGID}"
  DeleteRegKey /ifempty HKCU "Software\Classes\${Extension}\OpenWithProgids"
  ReadRegStr $0 HKCU "Software\Classes\${Extension}" ""
  ${If} $0 == "${PROGID}"
    DeleteRegValue HKCU "Software\Classes\${Extension}" ""
  ${EndIf}
  DeleteRegKey /ifempty HKCU "Software\Classes\${Extension}"
!macroend

Section "Install"
  SetOutPath "$INSTDIR"
  CreateDirectory "$INSTDIR\licences"
  !insertmacro ProgramFiles InstallFile
  WriteUninstaller "$INSTDIR\uninstall.exe"

  ; The program works in its working folder (password list, ChangeLib, WClientdat): the
  ; shortcut starts it in the installation folder, as the unpacked zip would.
  SetOutPath "$INSTDIR"
  CreateShortCut "$SMPROGRAMS\${PRODUCT}.lnk" "$INSTDIR\orvo-desktop.exe" "" "$INSTDIR\orvo-desktop.exe" 0

  WriteRegStr HKCU "Software\Classes\${PROGID}" "" "${PRODUCT} 资源库"
  WriteRegStr HKCU "Software\Classes\${PROGID}\DefaultIcon" "" "$INSTDIR\orvo-desktop.exe,0"
  WriteRegStr HKCU "Software\Classes\${PROGID}\shell\open" "" "用 ${PRODUCT} 浏览"
  WriteRegStr HKCU "Software\Classes\${PROGID}\shell\open\command" "" '"$INSTDIR\orvo-desktop.exe" --view "%1"'
  !insertmacro Associate ".wil"
  !insertmacro Associate ".wzl"
  !insertmacro Associate ".wis"
  !insertmacro Associate ".jpk"
  ; Tells the shell that file associations changed.
  System::Call 'shell32::SHChangeNotify(i 0x08000000, i 0, p 0, p 0)'

  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "orvo"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\orvo-desktop.exe,0"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" ${SIZE_KB}
SectionEnd

Section "Uninstall"
  !insertmacro ProgramFiles RemoveFile
  Delete "$INSTDIR\uninstall.exe"
  ; Only when empty: whatever else is there belongs to the user.
  RMDir "$INSTDIR\licences"
  RMDir "$INSTDIR"
  Delete "$SMPROGRAMS\${PRODUCT}.lnk"

  !insertmacro Dissociate ".wil"
  !insertmacro Dissociate ".wzl"
  !insertmacro Dissociate ".wis"
  !insertmacro Dissociate ".jpk"
  DeleteRegKey HKCU "Software\Classes\${PROGID}"
  System::Call 'shell32::SHChangeNotify(i 0x08000000, i 0, p 0, p 0)'
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
SectionEnd
