<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US" sourcelanguage="en_US">
<context>
    <name>AppMessageDialog</name>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
</context>
<context>
    <name>ConversationListModel</name>
    <message>
        <source>UnreadAccessibleText</source>
        <translation>unread</translation>
    </message>
    <message>
        <source>LastMessageTimeAccessibleText</source>
        <translation>last message at %1</translation>
    </message>
    <message>
        <source>You</source>
        <translation>You</translation>
    </message>
    <message>
        <source>SpecialistInformationAccessibleName</source>
        <translation>Specialist information</translation>
    </message>
    <message>
        <source>SpecialistInformationAccessibleDescription</source>
        <translation>Shows the specialist's details</translation>
    </message>
</context>
<context>
    <name>ChatMessageDelegate</name>
    <message>
        <source>ShowMore</source>
        <translation>Show more</translation>
    </message>
    <message>
        <source>ShowLess</source>
        <translation>Show less</translation>
    </message>
    <message>
        <source>You</source>
        <translation>You</translation>
    </message>
    <message>
        <source>MessageAccessibleName</source>
        <translation>%1 at %2: %3</translation>
    </message>
</context>
<context>
    <name>ChatHeaderWidget</name>
    <message>
        <source>OnlineStatus</source>
        <translation>Online</translation>
    </message>
    <message>
        <source>OfflineStatus</source>
        <translation>Offline</translation>
    </message>
</context>
<context>
    <name>ChatMainWindow</name>
    <message>
        <source>Chat</source>
        <translation>Chat</translation>
    </message>
    <message>
        <source>Search</source>
        <translation>Search</translation>
    </message>
    <message>
        <source>SearchSpecialistAccessibleName</source>
        <translation>Search specialists</translation>
    </message>
    <message>
        <source>SearchSpecialistButtonAccessibleDescription</source>
        <translation>Searches the support specialists by the name typed in the search field</translation>
    </message>
    <message>
        <source>ConversationListAccessibleName</source>
        <translation>Conversations</translation>
    </message>
    <message>
        <source>ConversationListAccessibleDescription</source>
        <translation>Your conversations with support specialists</translation>
    </message>
    <message>
        <source>MessageListAccessibleName</source>
        <translation>Messages</translation>
    </message>
    <message>
        <source>MessageListAccessibleDescription</source>
        <translation>Messages of the selected conversation</translation>
    </message>
    <message>
        <source>MessageInputAccessibleName</source>
        <translation>Message</translation>
    </message>
    <message>
        <source>MessageInputAccessibleDescription</source>
        <translation>Type a message for the specialist</translation>
    </message>
    <message>
        <source>SendMessageAccessibleName</source>
        <translation>Send message</translation>
    </message>
    <message>
        <source>SendMessageAccessibleDescription</source>
        <translation>Sends the typed message to the specialist of the selected conversation</translation>
    </message>
    <message>
        <source>MinimizeAccessibleName</source>
        <translation>Minimize chat window</translation>
    </message>
    <message>
        <source>MinimizeAccessibleDescription</source>
        <translation>Minimizes the chat window</translation>
    </message>
    <message>
        <source>CloseAccessibleName</source>
        <translation>Close chat window</translation>
    </message>
    <message>
        <source>CloseAccessibleDescription</source>
        <translation>Closes the chat window; the conversations are kept</translation>
    </message>
</context>
<context>
    <name>CodeSettingsWidget</name>
    <message>
        <source>Enter configuration code</source>
        <translation>Enter configuration code</translation>
    </message>
    <message>
        <source>SEND</source>
        <translation>SEND</translation>
    </message>
    <message>
        <source>CodeSettingsLabel</source>
        <translation>Configuration code</translation>
    </message>
    <message>
        <source>ConfigurationLabel</source>
        <translation>Configuration</translation>
    </message>
</context>
<context>
    <name>ConfirmUpdateWindow</name>
    <message>
        <source>UpdateTitleWindow</source>
        <translation>Update</translation>
    </message>
    <message>
        <source>UpdateTitle</source>
        <translation>Agent update</translation>
    </message>
    <message>
        <source>UpdatePart1</source>
        <translation>Do you want to install</translation>
    </message>
    <message>
        <source>UpdatePart2</source>
        <translation>the update now?</translation>
    </message>
    <message>
        <source>Later</source>
        <translation>Later</translation>
    </message>
    <message>
        <source>Now</source>
        <translation>Now</translation>
    </message>
</context>
<context>
    <name>ConfirmUserWindow</name>
    <message>
        <source>UserConfirm</source>
        <translation>User confirm</translation>
    </message>
    <message>
        <source>SupportSessionRequestTitle</source>
        <translation>Support session request</translation>
    </message>
    <message>
        <source>There is a request from the specialist</source>
        <translation>There is a request from the specialist</translation>
    </message>
    <message>
        <source>CANCEL</source>
        <translation>CANCEL</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
</context>
<context>
    <name>HeaderWidget</name>
    <message>
        <source>StatusLabel</source>
        <translation>State</translation>
    </message>
    <message>
        <source>OnlineState</source>
        <translation>ONLINE</translation>
    </message>
    <message>
        <source>OfflineState</source>
        <translation>OFFLINE</translation>
    </message>
    <message>
        <source>NoServiceState</source>
        <translation>NO SERVICE</translation>
    </message>
    <message>
        <source>NoSupportGroupState</source>
        <translation>NO SUPPORT GROUP</translation>
    </message>
    <message>
        <source>StateAccessibleName</source>
        <translation>Workstation state: %1</translation>
    </message>
    <message>
        <source>StateAccessibleDescription</source>
        <translation>Connection state of this workstation with the support service</translation>
    </message>
</context>
<context>
    <name>LynMainWindow</name>
    <message>
        <source>Open</source>
        <translation>Open</translation>
    </message>
    <message>
        <source>Quit</source>
        <translation>Quit</translation>
    </message>
</context>
<context>
    <name>MainWidget</name>
    <message>
        <source>VersionLabel</source>
        <translation>Version</translation>
    </message>
</context>
<context>
    <name>OrvMainWindow</name>
    <message>
        <source>About</source>
        <translation>About</translation>
    </message>
    <message>
        <source>Settings</source>
        <translation>Settings</translation>
    </message>
    <message>
        <source>Code Settings</source>
        <translation>Code Settings</translation>
    </message>
    <message>
        <source>Chat</source>
        <translation>Chat</translation>
    </message>
    <message>
        <source>Open</source>
        <translation>Open</translation>
    </message>
    <message>
        <source>Open chat</source>
        <translation>Open chat</translation>
    </message>
    <message>
        <source>Quit</source>
        <translation>Quit</translation>
    </message>
    <message>
        <source>Full Quit</source>
        <translation>Full exit</translation>
    </message>
</context>
<context>
    <name>QCoreApplication</name>
    <message>
        <source>ErrorAuthorizationConnection</source>
        <translation>An error has occurred please contact the administrator</translation>
    </message>
    <message>
        <source>ApplicationFailed</source>
        <translation>An error has occurred please contact the administrator</translation>
    </message>
    <message>
        <source>ErrorChatConnection</source>
        <translation>An error has occurred please contact the administrator</translation>
    </message>
    <message>
        <source>InvalidWindowType</source>
        <translation>Invalid window type</translation>
    </message>
</context>
<context>
    <name>QObject</name>
    <message>
        <source>ErrorChatMessageTooLong</source>
        <translation>The message is too long to send. Please shorten it and try again.</translation>
    </message>
    <message>
        <source>SettingsNotSaved</source>
        <translation>These settings were not saved:</translation>
    </message>
    <message>
        <source>SettingConfirmation</source>
        <translation>User confirmation</translation>
    </message>
    <message>
        <source>SettingOneTimePassword</source>
        <translation>One-time password</translation>
    </message>
    <message>
        <source>SettingHostUrl</source>
        <translation>Host URL</translation>
    </message>
    <message>
        <source>SettingGroupCode</source>
        <translation>Support group</translation>
    </message>
    <message>
        <source>SettingFixedPassword</source>
        <translation>Fixed password</translation>
    </message>
    <message>
        <source>ErrorAgentConnectionLost</source>
        <translation>The connection to the agent service was lost. Please try again in a moment.</translation>
    </message>
    <message>
        <source>ErrorConfirmationRequestExpired</source>
        <translation>The request expired: the connection to the agent service ended before it was answered.</translation>
    </message>
    <message>
        <source>ErrorAgentNotReachableYet</source>
        <translation>The agent service cannot be reached yet. Please try again in a moment.</translation>
    </message>
    <message>
        <source>ErrorAuthorizationConnection</source>
        <translation>An error has occurred please contact the administrator</translation>
    </message>
    <message>
        <source>ApplicationFailed</source>
        <translation>An error has occurred please contact the administrator</translation>
    </message>
    <message>
        <source>ErrorChatConnection</source>
        <translation>An error has occurred please contact the administrator</translation>
    </message>
    <message>
        <source>InvalidWindowType</source>
        <translation>Invalid window type</translation>
    </message>
    <message>
        <source>ORV</source>
        <translation>ORV</translation>
    </message>
    <message>
        <source>LYN</source>
        <translation>LYN</translation>
    </message>
    <message>
        <source>I couldn&apos;t detect any system tray on this system</source>
        <translation>I couldn&apos;t detect any system tray on this system</translation>
    </message>
    <message>
        <source>macOS permissions setup</source>
        <translation>macOS permissions setup</translation>
    </message>
    <message>
        <source>Open each section and add both executables if needed.</source>
        <translation>Open each section and add both executables if needed.</translation>
    </message>
    <message>
        <source>The lynvnc executable was not found in the expected path.</source>
        <translation>The lynvnc executable was not found in the expected path.</translation>
    </message>
    <message>
        <source>Open Accessibility</source>
        <translation>Open Accessibility</translation>
    </message>
    <message>
        <source>Open Screen Recording</source>
        <translation>Open Screen Recording</translation>
    </message>
    <message>
        <source>Open Full Disk Access</source>
        <translation>Open Full Disk Access</translation>
    </message>
    <message>
        <source>Open Notifications</source>
        <translation>Open Notifications</translation>
    </message>
    <message>
        <source>Restart now</source>
        <translation>Restart now</translation>
    </message>
    <message>
        <source>Continue without restart</source>
        <translation>Continue without restart</translation>
    </message>
    <message>
        <source>macOS does not allow apps to auto-grant all permissions.

Please enable these permissions for:
1) %1
2) %2

Permissions to enable:
- Accessibility
- Screen Recording
- Full Disk Access
- Notifications</source>
        <translation>macOS does not allow apps to auto-grant all permissions.

Please enable these permissions for:
1) %1
2) %2

Permissions to enable:
- Accessibility
- Screen Recording
- Full Disk Access
- Notifications</translation>
    </message>
    <message>
        <source>START_REMOTE_CONTROL_SESSION</source>
        <translation>Start remote control session</translation>
    </message>
    <message>
        <source>END_REMOTE_CONTROL_SESSION</source>
        <translation>Remote control session ended</translation>
    </message>
    <message>
        <source>WRONG_PROFILE_CODE</source>
        <translation>Configuration code is not in a valid format</translation>
    </message>
    <message>
        <source>INVALID_PROFILE_REQUEST</source>
        <translation>Configuration code is required</translation>
    </message>
    <message>
        <source>EMPTY_CONFIGURATION</source>
        <translation>Required URL</translation>
    </message>
    <message>
        <source>CONFIGURATION_IS_NOT_VALID</source>
        <translation>Invalid URL</translation>
    </message>
    <message>
        <source>URL_LENGTH_NOT_VALID</source>
        <translation>Invalid length URL</translation>
    </message>
    <message>
        <source>PasswordEmpty</source>
        <translation>Password required</translation>
    </message>
    <message>
        <source>PasswordLength</source>
        <translation>Password requires a minimum of 12 characters and a maximum of 50 characters</translation>
    </message>
    <message>
        <source>PasswordCapitalLetter</source>
        <translation>Password requires at least one uppercase letter</translation>
    </message>
    <message>
        <source>PasswordLowerLetter</source>
        <translation>Password requires at least one lowercase letter</translation>
    </message>
    <message>
        <source>PasswordDigitNumber</source>
        <translation>Password requires at least one digit</translation>
    </message>
    <message>
        <source>PasswordSpecialCharacter</source>
        <translation>Password requires at least one special character</translation>
    </message>
    <message>
        <source>NotSpaceAround</source>
        <translation>No spaces allowed</translation>
    </message>
    <message>
        <source>PasswordNotSpaceAround</source>
        <translation>The password may not start or end with a space</translation>
    </message>
    <message>
        <source>ErrorInvalidConfirmationMessage</source>
        <translation>The support session request could not be read</translation>
    </message>
    <message>
        <source>ErrorUpdatesConnection</source>
        <translation>An error has occurred please contact the administrator</translation>
    </message>
    <message>
        <source>NoticeRepeated</source>
        <translation>and %1 more</translation>
    </message>
    <message>
        <source>PasswordNoConfirm</source>
        <translation>Confirmation does not match password</translation>
    </message>
    <message>
        <source>GroupCodeEmpty</source>
        <translation>Require group code</translation>
    </message>
    <message>
        <source>UpdatedConfiguration</source>
        <translation>Updated configuration</translation>
    </message>
    <message>
        <source>ErrorSelectedConversation</source>
        <translation>No conversation selected</translation>
    </message>
    <message>
        <source>DISCONNECTED</source>
        <translation>User disconnected</translation>
    </message>
    <message>
        <source>COMMAND_NOT_FOUND</source>
        <translation>Command not found</translation>
    </message>
</context>
<context>
    <name>SettingsWidget</name>
    <message>
        <source>CANCEL</source>
        <translation>CANCEL</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Authorization</source>
        <translation>Authorization</translation>
    </message>
    <message>
        <source>Configuration</source>
        <translation>Configuration</translation>
    </message>
    <message>
        <source>AuthorizationLabelConfirmUser</source>
        <translation>Requires user confirmation</translation>
    </message>
    <message>
        <source>AuthorizationLabelOnePassword</source>
        <translation>Enable one-time password</translation>
    </message>
    <message>
        <source>AuthorizationMessageOnePassword</source>
        <translation>This password is random and is for one use only</translation>
    </message>
    <message>
        <source>AuthorizationRandomOnePassword</source>
        <translation>Random password</translation>
    </message>
    <message>
        <source>AuthorizationPasswordMessage</source>
        <translation>This password is fixed and will allow us permanent access</translation>
    </message>
    <message>
        <source>AuthorizationPassword</source>
        <translation>Password</translation>
    </message>
    <message>
        <source>AuthorizationPasswordConfirm</source>
        <translation>Confirm Password</translation>
    </message>
    <message>
        <source>AuthorizationInputPassword</source>
        <translation>Enter password</translation>
    </message>
    <message>
        <source>AuthorizationInputPasswordConfirm</source>
        <translation>Enter the password again</translation>
    </message>
    <message>
        <source>UrlHostLabel</source>
        <translation>HOST (API or URL)</translation>
    </message>
    <message>
        <source>GroupCodeLabel</source>
        <translation>Group code</translation>
    </message>
    <message>
        <source>ConfigurationInputGroupCode</source>
        <translation>Enter group code</translation>
    </message>
    <message>
        <source>ConfigurationInputHost</source>
        <translation>Enter API or URL</translation>
    </message>
    <message>
        <source>RefreshOneTimePasswordAccessibleName</source>
        <translation>Refresh one-time password</translation>
    </message>
    <message>
        <source>RefreshOneTimePasswordAccessibleDescription</source>
        <translation>Asks for a new random one-time password</translation>
    </message>
    <message>
        <source>CopyOneTimePasswordAccessibleName</source>
        <translation>Copy one-time password</translation>
    </message>
    <message>
        <source>CopyOneTimePasswordAccessibleDescription</source>
        <translation>Copies the one-time password to the clipboard</translation>
    </message>
</context>
<context>
    <name>SpecialistInfoDialog</name>
    <message>
        <source>UserName</source>
        <translation>User name</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Close</translation>
    </message>
</context>
<context>
    <name>windowTitle</name>
    <message>
        <source>Tavero Orvian Workstation</source>
        <translation type="unfinished"></translation>
    </message>
</context>
</TS>
