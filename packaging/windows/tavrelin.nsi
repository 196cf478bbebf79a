; The Windows installer of Tavrelin (NSIS 3, UTF-8). Built by the target windows-package:
;   makensis -INPUTCHARSET UTF8 -DVERSION=0.1.0 -DDIALOG=tavrelin.exe [-DCLI=tavrelin-cli.exe]
;            -DICON=tavrelin.ico -DLICENSE=LICENSE -DREADME=README.md -DOUTFILE=setup.exe
; Installs for all users into Program Files, with a Start-menu entry, a "Send to" entry (the
; Windows form of dropping files on the program), the .cypher file type opened by a double click,
; and, where the command-line tool is part of the build, tavrelin-cli on the search path. The
; uninstaller removes all of it. /S installs and uninstalls silently.

Unicode true
; A 64-bit installer: the default 32-bit one installs nothing where Windows has no 32-bit side.
Target amd64-unicode
ManifestDPIAware true
RequestExecutionLevel admin
SetCompressor /SOLID lzma

!include "MUI2.nsh"
!include "LogicLib.nsh"
!include "StrFunc.nsh"
!include "WinMessages.nsh"

!define PRODUCT "Tavrelin"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Tavrelin"
!define CLASSES "Software\Classes"
!define FILE_TYPE "Tavrelin.cypher"
!define ENVIRONMENT_KEY "SYSTEM\CurrentControlSet\Control\Session Manager\Environment"
!define SHCNE_ASSOCCHANGED 0x08000000

Name "${PRODUCT}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\${PRODUCT}"
BrandingText "${PRODUCT} ${VERSION}"

VIProductVersion "${VERSION}.0"
VIAddVersionKey /LANG=1031 "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=1031 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=1031 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=1031 "FileDescription" "Installation von ${PRODUCT}"
VIAddVersionKey /LANG=1031 "CompanyName" "The Tavrelin developers"
VIAddVersionKey /LANG=1031 "LegalCopyright" "Copyright (c) 2026 The Tavrelin developers, MIT License"

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_ABORTWARNING
!define MUI_FINISHPAGE_RUN_NOTCHECKED
!insertmacro MUI_PAGE_LICENSE "${LICENSE}"
!insertmacro MUI_PAGE_COMPONENTS
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "German"

${UnStrRep}
!ifdef CLI
${StrStr}
Var PathFolder  ; the folder of tavrelin-cli.exe, as it stands in the search path
!endif

Function .onInit
  SetRegView 64
  SetShellVarContext all
FunctionEnd

Function un.onInit
  SetRegView 64
  SetShellVarContext all
FunctionEnd

Section "Tavrelin" SecDialog
  SectionIn RO
  SetOutPath "$INSTDIR"
  File "/oname=tavrelin.exe" "${DIALOG}"
  File "/oname=LICENSE.txt" "${LICENSE}"
  File "/oname=README.md" "${README}"
  WriteUninstaller "$INSTDIR\uninstall.exe"

  CreateShortcut "$SMPROGRAMS\${PRODUCT}.lnk" "$INSTDIR\tavrelin.exe"
  ; "Send to" is each user's own: the one who installs gets it.
  SetShellVarContext current
  CreateShortcut "$SENDTO\${PRODUCT}.lnk" "$INSTDIR\tavrelin.exe"
  SetShellVarContext all

  ; The .cypher files: their icon (the program's second one), and a double click opens them.
  WriteRegStr HKLM "${CLASSES}\.cypher" "" "${FILE_TYPE}"
  WriteRegStr HKLM "${CLASSES}\${FILE_TYPE}" "" "Mit Tavrelin verschlüsselte Datei"
  WriteRegStr HKLM "${CLASSES}\${FILE_TYPE}\DefaultIcon" "" "$INSTDIR\tavrelin.exe,1"
  WriteRegStr HKLM "${CLASSES}\${FILE_TYPE}\shell\open\command" "" '"$INSTDIR\tavrelin.exe" "%1"'
  ; "Open with" for any file.
  WriteRegStr HKLM "${CLASSES}\Applications\tavrelin.exe" "FriendlyAppName" "${PRODUCT}"
  WriteRegStr HKLM "${CLASSES}\Applications\tavrelin.exe\shell\open\command" "" '"$INSTDIR\tavrelin.exe" "%1"'

  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "The Tavrelin developers"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\tavrelin.exe,0"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1

  System::Call 'shell32::SHChangeNotify(i ${SHCNE_ASSOCCHANGED}, i 0, p 0, p 0)'
SectionEnd

!ifdef CLI
Section "tavrelin-cli im Suchpfad (PATH)" SecCli
  SetOutPath "$INSTDIR\bin"
  File "/oname=tavrelin-cli.exe" "${CLI}"
  StrCpy $PathFolder "$INSTDIR\bin"
  ReadRegStr $0 HKLM "${ENVIRONMENT_KEY}" "Path"
  StrLen $1 $0
  StrLen $2 $PathFolder
  IntOp $1 $1 + $2
  ; A search path as long as NSIS's texts would come back cut off: it is left as it is.
  ${If} $1 >= ${NSIS_MAX_STRLEN}
    DetailPrint "Der Suchpfad ist zu lang; $PathFolder wurde nicht hinzugefügt."
    Return
  ${EndIf}
  ${StrStr} $3 ";$0;" ";$PathFolder;"
  ${If} $3 == ""
    ${If} $0 == ""
      StrCpy $0 "$PathFolder"
    ${Else}
      StrCpy $0 "$0;$PathFolder"
    ${EndIf}
    WriteRegExpandStr HKLM "${ENVIRONMENT_KEY}" "Path" $0
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "AddedToPath" 1
    SendMessage ${HWND_BROADCAST} ${WM_SETTINGCHANGE} 0 "STR:Environment" /TIMEOUT=5000
  ${EndIf}
SectionEnd
!endif

!insertmacro MUI_FUNCTION_DESCRIPTION_BEGIN
  !insertmacro MUI_DESCRIPTION_TEXT ${SecDialog} "Das Programm, der Eintrag im Startmenü und unter „Senden an“, und .cypher-Dateien öffnen sich mit einem Doppelklick."
!ifdef CLI
  !insertmacro MUI_DESCRIPTION_TEXT ${SecCli} "tavrelin-cli für die Eingabeaufforderung und Skripte, im Suchpfad aller Benutzer."
!endif
!insertmacro MUI_FUNCTION_DESCRIPTION_END

Section "Uninstall"
  ReadRegDWORD $0 HKLM "${UNINSTALL_KEY}" "AddedToPath"
  ${If} $0 == 1
    ReadRegStr $1 HKLM "${ENVIRONMENT_KEY}" "Path"
    StrLen $2 $1
    ${If} $2 < ${NSIS_MAX_STRLEN}
      ; Every place of the folder in the list goes, wherever it stands.
      ${UnStrRep} $1 ";$1;" ";$INSTDIR\bin;" ";"
      StrCpy $1 $1 "" 1
      StrCpy $1 $1 -1
      WriteRegExpandStr HKLM "${ENVIRONMENT_KEY}" "Path" $1
      SendMessage ${HWND_BROADCAST} ${WM_SETTINGCHANGE} 0 "STR:Environment" /TIMEOUT=5000
    ${EndIf}
  ${EndIf}

  Delete "$INSTDIR\bin\tavrelin-cli.exe"
  RMDir "$INSTDIR\bin"
  Delete "$INSTDIR\tavrelin.exe"
  Delete "$INSTDIR\LICENSE.txt"
  Delete "$INSTDIR\README.md"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"

  Delete "$SMPROGRAMS\${PRODUCT}.lnk"
  SetShellVarContext current
  Delete "$SENDTO\${PRODUCT}.lnk"
  SetShellVarContext all

  ; The extension only while it is still Tavrelin's.
  ReadRegStr $0 HKLM "${CLASSES}\.cypher" ""
  ${If} $0 == "${FILE_TYPE}"
    DeleteRegKey HKLM "${CLASSES}\.cypher"
  ${EndIf}
  DeleteRegKey HKLM "${CLASSES}\${FILE_TYPE}"
  DeleteRegKey HKLM "${CLASSES}\Applications\tavrelin.exe"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"

  System::Call 'shell32::SHChangeNotify(i ${SHCNE_ASSOCCHANGED}, i 0, p 0, p 0)'
SectionEnd
