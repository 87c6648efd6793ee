<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="es_ES" sourcelanguage="en_US">
<context>
    <name>AppMessageDialog</name>
    <message>
        <source>OK</source>
        <translation>Aceptar</translation>
    </message>
</context>
<context>
    <name>ConversationListModel</name>
    <message>
        <source>UnreadAccessibleText</source>
        <translation>no leído</translation>
    </message>
    <message>
        <source>LastMessageTimeAccessibleText</source>
        <translation>último mensaje a las %1</translation>
    </message>
    <message>
        <source>You</source>
        <translation>Tú</translation>
    </message>
    <message>
        <source>SpecialistInformationAccessibleName</source>
        <translation>Información del especialista</translation>
    </message>
    <message>
        <source>SpecialistInformationAccessibleDescription</source>
        <translation>Muestra los datos del especialista</translation>
    </message>
</context>
<context>
    <name>ChatMessageDelegate</name>
    <message>
        <source>ShowMore</source>
        <translation>Mostrar más</translation>
    </message>
    <message>
        <source>ShowLess</source>
        <translation>Mostrar menos</translation>
    </message>
    <message>
        <source>You</source>
        <translation>Tú</translation>
    </message>
    <message>
        <source>MessageAccessibleName</source>
        <translation>%1 a las %2: %3</translation>
    </message>
</context>
<context>
    <name>ChatHeaderWidget</name>
    <message>
        <source>OnlineStatus</source>
        <translation>En línea</translation>
    </message>
    <message>
        <source>OfflineStatus</source>
        <translation>Desconectado</translation>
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
        <translation>Buscar</translation>
    </message>
    <message>
        <source>SearchSpecialistAccessibleName</source>
        <translation>Buscar especialistas</translation>
    </message>
    <message>
        <source>SearchSpecialistButtonAccessibleDescription</source>
        <translation>Busca a los especialistas de soporte por el nombre escrito en el campo de búsqueda</translation>
    </message>
    <message>
        <source>ConversationListAccessibleName</source>
        <translation>Conversaciones</translation>
    </message>
    <message>
        <source>ConversationListAccessibleDescription</source>
        <translation>Sus conversaciones con los especialistas de soporte</translation>
    </message>
    <message>
        <source>MessageListAccessibleName</source>
        <translation>Mensajes</translation>
    </message>
    <message>
        <source>MessageListAccessibleDescription</source>
        <translation>Mensajes de la conversación seleccionada</translation>
    </message>
    <message>
        <source>MessageInputAccessibleName</source>
        <translation>Mensaje</translation>
    </message>
    <message>
        <source>MessageInputAccessibleDescription</source>
        <translation>Escriba un mensaje para el especialista</translation>
    </message>
    <message>
        <source>SendMessageAccessibleName</source>
        <translation>Enviar mensaje</translation>
    </message>
    <message>
        <source>SendMessageAccessibleDescription</source>
        <translation>Envía el mensaje escrito al especialista de la conversación seleccionada</translation>
    </message>
    <message>
        <source>MinimizeAccessibleName</source>
        <translation>Minimizar la ventana del chat</translation>
    </message>
    <message>
        <source>MinimizeAccessibleDescription</source>
        <translation>Minimiza la ventana del chat</translation>
    </message>
    <message>
        <source>CloseAccessibleName</source>
        <translation>Cerrar la ventana del chat</translation>
    </message>
    <message>
        <source>CloseAccessibleDescription</source>
        <translation>Cierra la ventana del chat; las conversaciones se conservan</translation>
    </message>
</context>
<context>
    <name>CodeSettingsWidget</name>
    <message>
        <source>Enter configuration code</source>
        <translation>Introduzca el código de configuración</translation>
    </message>
    <message>
        <source>SEND</source>
        <translation>ENVIAR</translation>
    </message>
    <message>
        <source>CodeSettingsLabel</source>
        <translation>Código de configuración</translation>
    </message>
    <message>
        <source>ConfigurationLabel</source>
        <translation>Configuración</translation>
    </message>
</context>
<context>
    <name>ConfirmUpdateWindow</name>
    <message>
        <source>UpdateTitleWindow</source>
        <translation>Actualización</translation>
    </message>
    <message>
        <source>UpdateTitle</source>
        <translation>Actualización del agente</translation>
    </message>
    <message>
        <source>UpdatePart1</source>
        <translation>¿Desea instalar</translation>
    </message>
    <message>
        <source>UpdatePart2</source>
        <translation>la actualización ahora?</translation>
    </message>
    <message>
        <source>Later</source>
        <translation>Más tarde</translation>
    </message>
    <message>
        <source>Now</source>
        <translation>Ahora</translation>
    </message>
</context>
<context>
    <name>ConfirmUserWindow</name>
    <message>
        <source>UserConfirm</source>
        <translation>Confirmación del usuario</translation>
    </message>
    <message>
        <source>SupportSessionRequestTitle</source>
        <translation>Solicitud de sesión de soporte</translation>
    </message>
    <message>
        <source>There is a request from the specialist</source>
        <translation>Hay una solicitud del especialista</translation>
    </message>
    <message>
        <source>CANCEL</source>
        <translation>CANCELAR</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>ACEPTAR</translation>
    </message>
</context>
<context>
    <name>HeaderWidget</name>
    <message>
        <source>StatusLabel</source>
        <translation>Estado</translation>
    </message>
    <message>
        <source>OnlineState</source>
        <translation>EN LÍNEA</translation>
    </message>
    <message>
        <source>OfflineState</source>
        <translation>DESCONECTADO</translation>
    </message>
    <message>
        <source>NoServiceState</source>
        <translation>SIN SERVICIO</translation>
    </message>
    <message>
        <source>NoSupportGroupState</source>
        <translation>SIN GRUPO DE SOPORTE</translation>
    </message>
    <message>
        <source>StateAccessibleName</source>
        <translation>Estado del equipo: %1</translation>
    </message>
    <message>
        <source>StateAccessibleDescription</source>
        <translation>Estado de la conexión de este equipo con el servicio de soporte</translation>
    </message>
</context>
<context>
    <name>LynMainWindow</name>
    <message>
        <source>Open</source>
        <translation>Abrir</translation>
    </message>
    <message>
        <source>Quit</source>
        <translation>Salir</translation>
    </message>
</context>
<context>
    <name>MainWidget</name>
    <message>
        <source>VersionLabel</source>
        <translation>Versión</translation>
    </message>
</context>
<context>
    <name>OrvMainWindow</name>
    <message>
        <source>About</source>
        <translation>Acerca de</translation>
    </message>
    <message>
        <source>Settings</source>
        <translation>Configuración</translation>
    </message>
    <message>
        <source>Code Settings</source>
        <translation>Código de configuración</translation>
    </message>
    <message>
        <source>Chat</source>
        <translation>Chat</translation>
    </message>
    <message>
        <source>Open</source>
        <translation>Abrir</translation>
    </message>
    <message>
        <source>Open chat</source>
        <translation>Abrir chat</translation>
    </message>
    <message>
        <source>Quit</source>
        <translation>Salir</translation>
    </message>
    <message>
        <source>Full Quit</source>
        <translation>Salir por completo</translation>
    </message>
</context>
<context>
    <name>QCoreApplication</name>
    <message>
        <source>ErrorAuthorizationConnection</source>
        <translation>Se ha producido un error. Póngase en contacto con el administrador</translation>
    </message>
    <message>
        <source>ApplicationFailed</source>
        <translation>Se ha producido un error. Póngase en contacto con el administrador</translation>
    </message>
    <message>
        <source>ErrorChatConnection</source>
        <translation>Se ha producido un error. Póngase en contacto con el administrador</translation>
    </message>
    <message>
        <source>InvalidWindowType</source>
        <translation>Tipo de ventana no válido</translation>
    </message>
</context>
<context>
    <name>QObject</name>
    <message>
        <source>ErrorChatMessageTooLong</source>
        <translation>El mensaje es demasiado largo para enviarlo. Acórtelo e inténtelo de nuevo.</translation>
    </message>
    <message>
        <source>SettingsNotSaved</source>
        <translation>Estos ajustes no se guardaron:</translation>
    </message>
    <message>
        <source>SettingConfirmation</source>
        <translation>Confirmación del usuario</translation>
    </message>
    <message>
        <source>SettingOneTimePassword</source>
        <translation>Contraseña de un solo uso</translation>
    </message>
    <message>
        <source>SettingHostUrl</source>
        <translation>URL del host</translation>
    </message>
    <message>
        <source>SettingGroupCode</source>
        <translation>Grupo de soporte</translation>
    </message>
    <message>
        <source>SettingFixedPassword</source>
        <translation>Contraseña fija</translation>
    </message>
    <message>
        <source>ErrorAgentConnectionLost</source>
        <translation>Se perdió la conexión con el servicio del agente. Vuelva a intentarlo en un momento.</translation>
    </message>
    <message>
        <source>ErrorConfirmationRequestExpired</source>
        <translation>La solicitud caducó: la conexión con el servicio del agente terminó antes de que se respondiera.</translation>
    </message>
    <message>
        <source>ErrorAgentNotReachableYet</source>
        <translation>Todavía no se puede contactar con el servicio del agente. Vuelva a intentarlo en un momento.</translation>
    </message>
    <message>
        <source>ErrorAuthorizationConnection</source>
        <translation>Se ha producido un error. Póngase en contacto con el administrador</translation>
    </message>
    <message>
        <source>ApplicationFailed</source>
        <translation>Se ha producido un error. Póngase en contacto con el administrador</translation>
    </message>
    <message>
        <source>ErrorChatConnection</source>
        <translation>Se ha producido un error. Póngase en contacto con el administrador</translation>
    </message>
    <message>
        <source>InvalidWindowType</source>
        <translation>Tipo de ventana no válido</translation>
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
        <translation>No se ha detectado ninguna bandeja del sistema en este equipo</translation>
    </message>
    <message>
        <source>macOS permissions setup</source>
        <translation>Configuración de permisos de macOS</translation>
    </message>
    <message>
        <source>Open each section and add both executables if needed.</source>
        <translation>Abra cada sección y añada ambos ejecutables si es necesario.</translation>
    </message>
    <message>
        <source>The lynvnc executable was not found in the expected path.</source>
        <translation>No se ha encontrado el ejecutable lynvnc en la ruta esperada.</translation>
    </message>
    <message>
        <source>Open Accessibility</source>
        <translation>Abrir Accesibilidad</translation>
    </message>
    <message>
        <source>Open Screen Recording</source>
        <translation>Abrir Grabación de pantalla</translation>
    </message>
    <message>
        <source>Open Full Disk Access</source>
        <translation>Abrir Acceso total al disco</translation>
    </message>
    <message>
        <source>Open Notifications</source>
        <translation>Abrir Notificaciones</translation>
    </message>
    <message>
        <source>Restart now</source>
        <translation>Reiniciar ahora</translation>
    </message>
    <message>
        <source>Continue without restart</source>
        <translation>Continuar sin reiniciar</translation>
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
        <translation>macOS no permite que las aplicaciones se concedan todos los permisos automáticamente.

Active estos permisos para:
1) %1
2) %2

Permisos que debe activar:
- Accesibilidad
- Grabación de pantalla
- Acceso total al disco
- Notificaciones</translation>
    </message>
    <message>
        <source>START_REMOTE_CONTROL_SESSION</source>
        <translation>Sesión de control remoto iniciada</translation>
    </message>
    <message>
        <source>END_REMOTE_CONTROL_SESSION</source>
        <translation>Sesión de control remoto finalizada</translation>
    </message>
    <message>
        <source>WRONG_PROFILE_CODE</source>
        <translation>El código de configuración no tiene un formato válido</translation>
    </message>
    <message>
        <source>INVALID_PROFILE_REQUEST</source>
        <translation>El código de configuración es obligatorio</translation>
    </message>
    <message>
        <source>EMPTY_CONFIGURATION</source>
        <translation>La URL es obligatoria</translation>
    </message>
    <message>
        <source>CONFIGURATION_IS_NOT_VALID</source>
        <translation>URL no válida</translation>
    </message>
    <message>
        <source>URL_LENGTH_NOT_VALID</source>
        <translation>La longitud de la URL no es válida</translation>
    </message>
    <message>
        <source>PasswordEmpty</source>
        <translation>La contraseña es obligatoria</translation>
    </message>
    <message>
        <source>PasswordLength</source>
        <translation>La contraseña debe tener un mínimo de 12 caracteres y un máximo de 50</translation>
    </message>
    <message>
        <source>PasswordCapitalLetter</source>
        <translation>La contraseña debe contener al menos una letra mayúscula</translation>
    </message>
    <message>
        <source>PasswordLowerLetter</source>
        <translation>La contraseña debe contener al menos una letra minúscula</translation>
    </message>
    <message>
        <source>PasswordDigitNumber</source>
        <translation>La contraseña debe contener al menos un dígito</translation>
    </message>
    <message>
        <source>PasswordSpecialCharacter</source>
        <translation>La contraseña debe contener al menos un carácter especial</translation>
    </message>
    <message>
        <source>NotSpaceAround</source>
        <translation>No se permiten espacios</translation>
    </message>
    <message>
        <source>PasswordNotSpaceAround</source>
        <translation>La contraseña no puede empezar ni terminar con un espacio</translation>
    </message>
    <message>
        <source>ErrorInvalidConfirmationMessage</source>
        <translation>No se pudo leer la solicitud de sesión de soporte</translation>
    </message>
    <message>
        <source>ErrorUpdatesConnection</source>
        <translation>Se ha producido un error. Póngase en contacto con el administrador</translation>
    </message>
    <message>
        <source>NoticeRepeated</source>
        <translation>y %1 más</translation>
    </message>
    <message>
        <source>PasswordNoConfirm</source>
        <translation>La confirmación no coincide con la contraseña</translation>
    </message>
    <message>
        <source>GroupCodeEmpty</source>
        <translation>El código de grupo es obligatorio</translation>
    </message>
    <message>
        <source>UpdatedConfiguration</source>
        <translation>Configuración actualizada</translation>
    </message>
    <message>
        <source>ErrorSelectedConversation</source>
        <translation>No hay ninguna conversación seleccionada</translation>
    </message>
    <message>
        <source>DISCONNECTED</source>
        <translation>Usuario desconectado</translation>
    </message>
    <message>
        <source>COMMAND_NOT_FOUND</source>
        <translation>Comando no encontrado</translation>
    </message>
</context>
<context>
    <name>SettingsWidget</name>
    <message>
        <source>CANCEL</source>
        <translation>CANCELAR</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>ACEPTAR</translation>
    </message>
    <message>
        <source>Authorization</source>
        <translation>Autorización</translation>
    </message>
    <message>
        <source>Configuration</source>
        <translation>Configuración</translation>
    </message>
    <message>
        <source>AuthorizationLabelConfirmUser</source>
        <translation>Requiere la confirmación del usuario</translation>
    </message>
    <message>
        <source>AuthorizationLabelOnePassword</source>
        <translation>Habilitar contraseña de un solo uso</translation>
    </message>
    <message>
        <source>AuthorizationMessageOnePassword</source>
        <translation>Esta contraseña es aleatoria y solo sirve para un uso</translation>
    </message>
    <message>
        <source>AuthorizationRandomOnePassword</source>
        <translation>Contraseña aleatoria</translation>
    </message>
    <message>
        <source>AuthorizationPasswordMessage</source>
        <translation>Esta contraseña es fija y nos permitirá un acceso permanente</translation>
    </message>
    <message>
        <source>AuthorizationPassword</source>
        <translation>Contraseña</translation>
    </message>
    <message>
        <source>AuthorizationPasswordConfirm</source>
        <translation>Confirmar contraseña</translation>
    </message>
    <message>
        <source>AuthorizationInputPassword</source>
        <translation>Introduzca la contraseña</translation>
    </message>
    <message>
        <source>AuthorizationInputPasswordConfirm</source>
        <translation>Vuelva a introducir la contraseña</translation>
    </message>
    <message>
        <source>UrlHostLabel</source>
        <translation>HOST (API o URL)</translation>
    </message>
    <message>
        <source>GroupCodeLabel</source>
        <translation>Código de grupo</translation>
    </message>
    <message>
        <source>ConfigurationInputGroupCode</source>
        <translation>Introduzca el código de grupo</translation>
    </message>
    <message>
        <source>ConfigurationInputHost</source>
        <translation>Introduzca la API o URL</translation>
    </message>
    <message>
        <source>RefreshOneTimePasswordAccessibleName</source>
        <translation>Renovar la contraseña de un solo uso</translation>
    </message>
    <message>
        <source>RefreshOneTimePasswordAccessibleDescription</source>
        <translation>Solicita una nueva contraseña aleatoria de un solo uso</translation>
    </message>
    <message>
        <source>CopyOneTimePasswordAccessibleName</source>
        <translation>Copiar la contraseña de un solo uso</translation>
    </message>
    <message>
        <source>CopyOneTimePasswordAccessibleDescription</source>
        <translation>Copia la contraseña de un solo uso al portapapeles</translation>
    </message>
</context>
<context>
    <name>SpecialistInfoDialog</name>
    <message>
        <source>UserName</source>
        <translation>Nombre de usuario</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Cerrar</translation>
    </message>
</context>
<context>
    <name>windowTitle</name>
    <message>
        <source>Tavero Orvian Workstation</source>
        <translation>Tavero Orvian Workstation</translation>
    </message>
</context>
</TS>
