<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="pt_BR" sourcelanguage="en_US">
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
        <translation>não lida</translation>
    </message>
    <message>
        <source>LastMessageTimeAccessibleText</source>
        <translation>última mensagem às %1</translation>
    </message>
    <message>
        <source>You</source>
        <translation>Você</translation>
    </message>
    <message>
        <source>SpecialistInformationAccessibleName</source>
        <translation>Informações do especialista</translation>
    </message>
    <message>
        <source>SpecialistInformationAccessibleDescription</source>
        <translation>Mostra os dados do especialista</translation>
    </message>
</context>
<context>
    <name>ChatMessageDelegate</name>
    <message>
        <source>ShowMore</source>
        <translation>Mostrar mais</translation>
    </message>
    <message>
        <source>ShowLess</source>
        <translation>Mostrar menos</translation>
    </message>
    <message>
        <source>You</source>
        <translation>Você</translation>
    </message>
    <message>
        <source>MessageAccessibleName</source>
        <translation>%1 às %2: %3</translation>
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
        <translation>Pesquisar</translation>
    </message>
    <message>
        <source>SearchSpecialistAccessibleName</source>
        <translation>Pesquisar especialistas</translation>
    </message>
    <message>
        <source>SearchSpecialistButtonAccessibleDescription</source>
        <translation>Pesquisa os especialistas de suporte pelo nome digitado no campo de pesquisa</translation>
    </message>
    <message>
        <source>ConversationListAccessibleName</source>
        <translation>Conversas</translation>
    </message>
    <message>
        <source>ConversationListAccessibleDescription</source>
        <translation>Suas conversas com os especialistas de suporte</translation>
    </message>
    <message>
        <source>MessageListAccessibleName</source>
        <translation>Mensagens</translation>
    </message>
    <message>
        <source>MessageListAccessibleDescription</source>
        <translation>Mensagens da conversa selecionada</translation>
    </message>
    <message>
        <source>MessageInputAccessibleName</source>
        <translation>Mensagem</translation>
    </message>
    <message>
        <source>MessageInputAccessibleDescription</source>
        <translation>Digite uma mensagem para o especialista</translation>
    </message>
    <message>
        <source>SendMessageAccessibleName</source>
        <translation>Enviar mensagem</translation>
    </message>
    <message>
        <source>SendMessageAccessibleDescription</source>
        <translation>Envia a mensagem digitada ao especialista da conversa selecionada</translation>
    </message>
    <message>
        <source>MinimizeAccessibleName</source>
        <translation>Minimizar a janela do chat</translation>
    </message>
    <message>
        <source>MinimizeAccessibleDescription</source>
        <translation>Minimiza a janela do chat</translation>
    </message>
    <message>
        <source>CloseAccessibleName</source>
        <translation>Fechar a janela do chat</translation>
    </message>
    <message>
        <source>CloseAccessibleDescription</source>
        <translation>Fecha a janela do chat; as conversas são mantidas</translation>
    </message>
</context>
<context>
    <name>CodeSettingsWidget</name>
    <message>
        <source>Enter configuration code</source>
        <translation>Digite o código de configuração</translation>
    </message>
    <message>
        <source>SEND</source>
        <translation>ENVIAR</translation>
    </message>
    <message>
        <source>CodeSettingsLabel</source>
        <translation>Código de configuração</translation>
    </message>
    <message>
        <source>ConfigurationLabel</source>
        <translation>Configuração</translation>
    </message>
</context>
<context>
    <name>ConfirmUpdateWindow</name>
    <message>
        <source>UpdateTitleWindow</source>
        <translation>Atualização</translation>
    </message>
    <message>
        <source>UpdateTitle</source>
        <translation>Atualização do agente</translation>
    </message>
    <message>
        <source>UpdatePart1</source>
        <translation>Deseja instalar</translation>
    </message>
    <message>
        <source>UpdatePart2</source>
        <translation>a atualização agora?</translation>
    </message>
    <message>
        <source>Later</source>
        <translation>Mais tarde</translation>
    </message>
    <message>
        <source>Now</source>
        <translation>Agora</translation>
    </message>
</context>
<context>
    <name>ConfirmUserWindow</name>
    <message>
        <source>UserConfirm</source>
        <translation>Confirmação do usuário</translation>
    </message>
    <message>
        <source>SupportSessionRequestTitle</source>
        <translation>Solicitação de sessão de suporte</translation>
    </message>
    <message>
        <source>There is a request from the specialist</source>
        <translation>Há uma solicitação do especialista</translation>
    </message>
    <message>
        <source>CANCEL</source>
        <translation>CANCELAR</translation>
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
        <translation>Estado</translation>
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
        <translation>SEM SERVIÇO</translation>
    </message>
    <message>
        <source>NoSupportGroupState</source>
        <translation>SEM GRUPO DE SUPORTE</translation>
    </message>
    <message>
        <source>StateAccessibleName</source>
        <translation>Estado da estação de trabalho: %1</translation>
    </message>
    <message>
        <source>StateAccessibleDescription</source>
        <translation>Estado da conexão desta estação de trabalho com o serviço de suporte</translation>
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
        <translation>Sair</translation>
    </message>
</context>
<context>
    <name>MainWidget</name>
    <message>
        <source>VersionLabel</source>
        <translation>Versão</translation>
    </message>
</context>
<context>
    <name>OrvMainWindow</name>
    <message>
        <source>About</source>
        <translation>Sobre</translation>
    </message>
    <message>
        <source>Settings</source>
        <translation>Configurações</translation>
    </message>
    <message>
        <source>Code Settings</source>
        <translation>Código de configuração</translation>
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
        <translation>Sair</translation>
    </message>
    <message>
        <source>Full Quit</source>
        <translation>Sair completamente</translation>
    </message>
</context>
<context>
    <name>QCoreApplication</name>
    <message>
        <source>ErrorAuthorizationConnection</source>
        <translation>Ocorreu um erro. Entre em contato com o administrador</translation>
    </message>
    <message>
        <source>ApplicationFailed</source>
        <translation>Ocorreu um erro. Entre em contato com o administrador</translation>
    </message>
    <message>
        <source>ErrorChatConnection</source>
        <translation>Ocorreu um erro. Entre em contato com o administrador</translation>
    </message>
    <message>
        <source>InvalidWindowType</source>
        <translation>Tipo de janela inválido</translation>
    </message>
</context>
<context>
    <name>QObject</name>
    <message>
        <source>ErrorChatMessageTooLong</source>
        <translation>A mensagem é longa demais para ser enviada. Encurte-a e tente novamente.</translation>
    </message>
    <message>
        <source>SettingsNotSaved</source>
        <translation>Estas configurações não foram salvas:</translation>
    </message>
    <message>
        <source>SettingConfirmation</source>
        <translation>Confirmação do usuário</translation>
    </message>
    <message>
        <source>SettingOneTimePassword</source>
        <translation>Senha de uso único</translation>
    </message>
    <message>
        <source>SettingHostUrl</source>
        <translation>URL do host</translation>
    </message>
    <message>
        <source>SettingGroupCode</source>
        <translation>Grupo de suporte</translation>
    </message>
    <message>
        <source>SettingFixedPassword</source>
        <translation>Senha fixa</translation>
    </message>
    <message>
        <source>ErrorAgentConnectionLost</source>
        <translation>A conexão com o serviço do agente foi perdida. Tente novamente em instantes.</translation>
    </message>
    <message>
        <source>ErrorConfirmationRequestExpired</source>
        <translation>A solicitação expirou: a conexão com o serviço do agente terminou antes de ser respondida.</translation>
    </message>
    <message>
        <source>ErrorAgentNotReachableYet</source>
        <translation>Ainda não é possível contactar o serviço do agente. Tente novamente em instantes.</translation>
    </message>
    <message>
        <source>ErrorAuthorizationConnection</source>
        <translation>Ocorreu um erro. Entre em contato com o administrador</translation>
    </message>
    <message>
        <source>ApplicationFailed</source>
        <translation>Ocorreu um erro. Entre em contato com o administrador</translation>
    </message>
    <message>
        <source>ErrorChatConnection</source>
        <translation>Ocorreu um erro. Entre em contato com o administrador</translation>
    </message>
    <message>
        <source>InvalidWindowType</source>
        <translation>Tipo de janela inválido</translation>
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
        <translation>Não foi possível detectar uma bandeja do sistema neste computador</translation>
    </message>
    <message>
        <source>macOS permissions setup</source>
        <translation>Configuração de permissões do macOS</translation>
    </message>
    <message>
        <source>Open each section and add both executables if needed.</source>
        <translation>Abra cada seção e adicione os dois executáveis, se necessário.</translation>
    </message>
    <message>
        <source>The lynvnc executable was not found in the expected path.</source>
        <translation>O executável lynvnc não foi encontrado no caminho esperado.</translation>
    </message>
    <message>
        <source>Open Accessibility</source>
        <translation>Abrir Acessibilidade</translation>
    </message>
    <message>
        <source>Open Screen Recording</source>
        <translation>Abrir Gravação de Tela</translation>
    </message>
    <message>
        <source>Open Full Disk Access</source>
        <translation>Abrir Acesso Total ao Disco</translation>
    </message>
    <message>
        <source>Open Notifications</source>
        <translation>Abrir Notificações</translation>
    </message>
    <message>
        <source>Restart now</source>
        <translation>Reiniciar agora</translation>
    </message>
    <message>
        <source>Continue without restart</source>
        <translation>Continuar sem reiniciar</translation>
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
        <translation>O macOS não permite que os aplicativos concedam todas as permissões automaticamente.

Ative estas permissões para:
1) %1
2) %2

Permissões a ativar:
- Acessibilidade
- Gravação de Tela
- Acesso Total ao Disco
- Notificações</translation>
    </message>
    <message>
        <source>START_REMOTE_CONTROL_SESSION</source>
        <translation>Sessão de controle remoto iniciada</translation>
    </message>
    <message>
        <source>END_REMOTE_CONTROL_SESSION</source>
        <translation>Sessão de controle remoto encerrada</translation>
    </message>
    <message>
        <source>WRONG_PROFILE_CODE</source>
        <translation>O código de configuração não está em um formato válido</translation>
    </message>
    <message>
        <source>INVALID_PROFILE_REQUEST</source>
        <translation>O código de configuração é obrigatório</translation>
    </message>
    <message>
        <source>EMPTY_CONFIGURATION</source>
        <translation>A URL é obrigatória</translation>
    </message>
    <message>
        <source>CONFIGURATION_IS_NOT_VALID</source>
        <translation>URL inválida</translation>
    </message>
    <message>
        <source>URL_LENGTH_NOT_VALID</source>
        <translation>O comprimento da URL é inválido</translation>
    </message>
    <message>
        <source>PasswordEmpty</source>
        <translation>A senha é obrigatória</translation>
    </message>
    <message>
        <source>PasswordLength</source>
        <translation>A senha deve ter no mínimo 12 e no máximo 50 caracteres</translation>
    </message>
    <message>
        <source>PasswordCapitalLetter</source>
        <translation>A senha deve conter pelo menos uma letra maiúscula</translation>
    </message>
    <message>
        <source>PasswordLowerLetter</source>
        <translation>A senha deve conter pelo menos uma letra minúscula</translation>
    </message>
    <message>
        <source>PasswordDigitNumber</source>
        <translation>A senha deve conter pelo menos um dígito</translation>
    </message>
    <message>
        <source>PasswordSpecialCharacter</source>
        <translation>A senha deve conter pelo menos um caractere especial</translation>
    </message>
    <message>
        <source>NotSpaceAround</source>
        <translation>Não são permitidos espaços</translation>
    </message>
    <message>
        <source>PasswordNotSpaceAround</source>
        <translation>A senha não pode começar nem terminar com um espaço</translation>
    </message>
    <message>
        <source>ErrorInvalidConfirmationMessage</source>
        <translation>Não foi possível ler a solicitação de sessão de suporte</translation>
    </message>
    <message>
        <source>ErrorUpdatesConnection</source>
        <translation>Ocorreu um erro. Entre em contato com o administrador</translation>
    </message>
    <message>
        <source>NoticeRepeated</source>
        <translation>e mais %1</translation>
    </message>
    <message>
        <source>PasswordNoConfirm</source>
        <translation>A confirmação não corresponde à senha</translation>
    </message>
    <message>
        <source>GroupCodeEmpty</source>
        <translation>O código do grupo é obrigatório</translation>
    </message>
    <message>
        <source>UpdatedConfiguration</source>
        <translation>Configuração atualizada</translation>
    </message>
    <message>
        <source>ErrorSelectedConversation</source>
        <translation>Nenhuma conversa selecionada</translation>
    </message>
    <message>
        <source>DISCONNECTED</source>
        <translation>Usuário desconectado</translation>
    </message>
    <message>
        <source>COMMAND_NOT_FOUND</source>
        <translation>Comando não encontrado</translation>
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
        <translation>OK</translation>
    </message>
    <message>
        <source>Authorization</source>
        <translation>Autorização</translation>
    </message>
    <message>
        <source>Configuration</source>
        <translation>Configuração</translation>
    </message>
    <message>
        <source>AuthorizationLabelConfirmUser</source>
        <translation>Requer a confirmação do usuário</translation>
    </message>
    <message>
        <source>AuthorizationLabelOnePassword</source>
        <translation>Ativar senha de uso único</translation>
    </message>
    <message>
        <source>AuthorizationMessageOnePassword</source>
        <translation>Esta senha é aleatória e serve para um único uso</translation>
    </message>
    <message>
        <source>AuthorizationRandomOnePassword</source>
        <translation>Senha aleatória</translation>
    </message>
    <message>
        <source>AuthorizationPasswordMessage</source>
        <translation>Esta senha é fixa e nos permitirá acesso permanente</translation>
    </message>
    <message>
        <source>AuthorizationPassword</source>
        <translation>Senha</translation>
    </message>
    <message>
        <source>AuthorizationPasswordConfirm</source>
        <translation>Confirmar senha</translation>
    </message>
    <message>
        <source>AuthorizationInputPassword</source>
        <translation>Digite a senha</translation>
    </message>
    <message>
        <source>AuthorizationInputPasswordConfirm</source>
        <translation>Digite a senha novamente</translation>
    </message>
    <message>
        <source>UrlHostLabel</source>
        <translation>HOST (API ou URL)</translation>
    </message>
    <message>
        <source>GroupCodeLabel</source>
        <translation>Código do grupo</translation>
    </message>
    <message>
        <source>ConfigurationInputGroupCode</source>
        <translation>Digite o código do grupo</translation>
    </message>
    <message>
        <source>ConfigurationInputHost</source>
        <translation>Digite a API ou URL</translation>
    </message>
    <message>
        <source>RefreshOneTimePasswordAccessibleName</source>
        <translation>Renovar a senha de uso único</translation>
    </message>
    <message>
        <source>RefreshOneTimePasswordAccessibleDescription</source>
        <translation>Solicita uma nova senha aleatória de uso único</translation>
    </message>
    <message>
        <source>CopyOneTimePasswordAccessibleName</source>
        <translation>Copiar a senha de uso único</translation>
    </message>
    <message>
        <source>CopyOneTimePasswordAccessibleDescription</source>
        <translation>Copia a senha de uso único para a área de transferência</translation>
    </message>
</context>
<context>
    <name>SpecialistInfoDialog</name>
    <message>
        <source>UserName</source>
        <translation>Nome de usuário</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Fechar</translation>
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
