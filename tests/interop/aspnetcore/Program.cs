// A real SignalR hub server in the agent's place, for the workstation's interop tests.
//
// It serves the agent's four hubs on 127.0.0.1 and answers the requests the workstation makes
// the way the agent does. A second, separate HTTP listener on 127.0.0.1 (the control endpoint)
// lets a test push agent messages, read what the hubs received, drop connections, stop and start
// the hub listener, and change the hub options (which takes a restart of the hub listener, on
// the same port).
//
//   dotnet agent-hub-server.dll [--port N]
//
// Prints "hub-port N" and "control-port M" on standard output once both listen, and ends when its
// standard input ends (so it never outlives the test that started it).
using System.Collections.Concurrent;
using System.Net;
using System.Text;
using System.Text.Json;
using System.Text.Json.Nodes;
using Microsoft.AspNetCore.Http.Connections;
using Microsoft.AspNetCore.Server.Kestrel.Core;
using Microsoft.AspNetCore.SignalR;
using Tavero.Orv.InteropServer;

var requestedPort = 0;
for (var i = 0; i < args.Length; ++i) {
    if (args[i] == "--port" && i + 1 < args.Length) {
        requestedPort = int.Parse(args[++i]);
    }
}

var state = new AgentState();
var host = new HubHost(state);
await host.StartAsync(requestedPort);

var control = ControlEndpoint.Build(state, host);
await control.StartAsync();
var controlPort = new Uri(control.Urls.First()).Port;

Console.Out.WriteLine($"hub-port {host.Port}");
Console.Out.WriteLine($"control-port {controlPort}");
Console.Out.Flush();

var stdinClosed = new TaskCompletionSource();
new Thread(() => {
    try {
        while (Console.In.ReadLine() is not null) {
        }
    } catch (IOException) {
    }
    stdinClosed.TrySetResult();
}) { IsBackground = true, Name = "stdin watch" }.Start();

await stdinClosed.Task;
await control.StopAsync(TimeSpan.FromSeconds(1));
await host.StopAsync();
return 0;

namespace Tavero.Orv.InteropServer {

// The hub options a test may change; null keeps the framework's default.
public sealed record HubSettings {
    public int? KeepAliveMs { get; init; }
    public int? ClientTimeoutMs { get; init; }
    public int? HandshakeTimeoutMs { get; init; }
    public long? MaximumReceiveMessageSize { get; init; }
    public int? MaximumParallelInvocationsPerClient { get; init; }
    public List<string>? Protocols { get; init; }
}

public sealed record ReceivedRecord(string Hub, string ConnectionId, string Target, JsonNode? Argument);

public sealed record ConnectionEvent(string Hub, string ConnectionId, string Event, string? Error);

public sealed class Specialist(string name, int tenantId, string userName, bool online) {
    public string Name { get; } = name;
    public int TenantId { get; } = tenantId;
    public string UserName { get; } = userName;
    public bool Online { get; } = online;
}

// Everything that outlives a restart of the hub listener: the agent's values and what was received.
public sealed class AgentState {
    private readonly object gate_ = new();
    private readonly List<ReceivedRecord> received_ = [];
    private readonly List<ConnectionEvent> events_ = [];
    private readonly ConcurrentDictionary<string, (string Hub, HubCallerContext Context)> connections_ = new();

    public int State { get; set; } = 1;
    public string Version { get; set; } = "4.2.0.1187";
    public string HostUrl { get; set; } = "https://support.tavero.test";
    public string GroupCode { get; set; } = "DEMO";
    public bool FixedPasswordConfigured { get; set; }
    public bool ConfirmationRequired { get; set; } = true;
    public bool OneTimePasswordEnabled { get; set; } = true;
    public bool ChatOnline { get; set; } = true;
    public TimeSpan ReplyDelay { get; set; } = TimeSpan.FromMilliseconds(300);

    public IReadOnlyList<Specialist> Directory { get; } = [
        new("Ana Lima", 1, "alima", true), new("Bruno Costa", 1, "bcosta", true),
        new("Carla Mendes", 2, "cmendes", true), new("Der Irada", 3, "aperez", true),
        new("Elena Ruiz", 2, "eruiz", true), new("Fabio Neri", 4, "fneri", false),
    ];

    public void Record(string hub, HubCallerContext context, string target, JsonElement argument) {
        lock (gate_) {
            received_.Add(new(hub, context.ConnectionId, target, JsonNode.Parse(argument.GetRawText())));
        }
    }

    public List<ReceivedRecord> Received() {
        lock (gate_) {
            return [.. received_];
        }
    }

    public void Event(string hub, string connectionId, string what, Exception? error = null) {
        lock (gate_) {
            events_.Add(new(hub, connectionId, what, error?.Message));
        }
    }

    public List<ConnectionEvent> Events() {
        lock (gate_) {
            return [.. events_];
        }
    }

    public void Clear() {
        lock (gate_) {
            received_.Clear();
            events_.Clear();
        }
    }

    public void Connected(string hub, HubCallerContext context) {
        connections_[context.ConnectionId] = (hub, context);
        Event(hub, context.ConnectionId, "connected");
    }

    public void Disconnected(string hub, HubCallerContext context, Exception? error) {
        connections_.TryRemove(context.ConnectionId, out _);
        Event(hub, context.ConnectionId, "disconnected", error);
    }

    public Dictionary<string, int> ConnectionCounts() {
        var counts = HubHost.Hubs.ToDictionary(h => h, _ => 0);
        foreach (var (hub, _) in connections_.Values) {
            counts[hub] += 1;
        }
        return counts;
    }

    // Ends the connections of a hub (of every hub when null) from the server's side.
    public int Drop(string? hub) {
        var dropped = 0;
        foreach (var (id, entry) in connections_) {
            if (hub is null || entry.Hub == hub) {
                entry.Context.Abort();
                ++dropped;
            }
        }
        return dropped;
    }
}

public static class Agent {
    public const string PushMethod = "ReceiveMessage";
    public const string CommandNotFound = "COMMAND_NOT_FOUND";
    // Not the agent's: answers with the request's own text, so that tests can tell answers apart.
    public const int EchoTypeCode = 9999;

    public static object Succeeded() => new { success = true, message = "" };
    public static object Failed(string key) => new { success = false, message = key };
    public static object Message(int typeCode, string response) => new { typeCode, response };
    public static string BoolText(bool value) => value ? "true" : "false";
}

public abstract class AgentHubBase(AgentState state, string hub) : Hub {
    protected AgentState State { get; } = state;
    protected string HubName { get; } = hub;

    public override async Task OnConnectedAsync() {
        State.Connected(HubName, Context);
        switch (HubName) {
            case "user":
                await Push(1100, State.State.ToString());
                break;
            case "chat":
                await Push(500, Agent.BoolText(State.ChatOnline));
                break;
        }
    }

    public override Task OnDisconnectedAsync(Exception? exception) {
        State.Disconnected(HubName, Context, exception);
        return Task.CompletedTask;
    }

    protected Task Push(int typeCode, string response) =>
        Clients.Caller.SendAsync(Agent.PushMethod, Agent.Message(typeCode, response));
}

// The hubs on which the workstation makes requests ("ProcessRequest").
public abstract class RequestHub(AgentState state, string hub) : AgentHubBase(state, hub) {
    public async Task<object> ProcessRequest(JsonElement envelope) {
        State.Record(HubName, Context, nameof(ProcessRequest), envelope);
        if (envelope.ValueKind != JsonValueKind.Object ||
            !envelope.TryGetProperty("TypeCode", out var typeCodeElement) ||
            !typeCodeElement.TryGetInt32(out var typeCode) ||
            !envelope.TryGetProperty("Request", out var requestElement) ||
            requestElement.ValueKind != JsonValueKind.String) {
            return Agent.Failed(Agent.CommandNotFound);
        }
        JsonNode? body;
        try {
            body = JsonNode.Parse(requestElement.GetString()!);
        } catch (JsonException) {
            return Agent.Failed(Agent.CommandNotFound);
        }
        if (body is not JsonObject request) {
            return Agent.Failed(Agent.CommandNotFound);
        }
        return await Answer(typeCode, request);
    }

    protected abstract Task<object> Answer(int typeCode, JsonObject request);

    protected static string? Text(JsonObject request, string key) =>
        request[key] is JsonValue value && value.TryGetValue<string>(out var text) ? text : null;

    protected static bool? Flag(JsonObject request, string key) =>
        request[key] is JsonValue value && value.TryGetValue<bool>(out var flag) ? flag : null;
}

// The hubs on which the workstation answers the agent's questions ("SendResponse").
public abstract class ResponseHub(AgentState state, string hub) : AgentHubBase(state, hub) {
    public object SendResponse(JsonElement answer) {
        State.Record(HubName, Context, nameof(SendResponse), answer);
        return Agent.Succeeded();
    }
}

public sealed class UserHub(AgentState state) : RequestHub(state, "user") {
    protected override async Task<object> Answer(int typeCode, JsonObject request) {
        // A read pushes the value with the request's type code before it completes.
        async Task<object> Read(string value) {
            await Push(typeCode, value);
            return Agent.Succeeded();
        }
        switch (typeCode) {
            case 1100: return await Read(State.State.ToString());
            case 1200: return await Read(State.OneTimePasswordEnabled ? "Xk7mP2qa" : "");
            case 1205: return await Read(State.HostUrl);
            case 1206: return await Read(Agent.BoolText(State.FixedPasswordConfigured));
            case 1207: return await Read(Agent.BoolText(State.ConfirmationRequired));
            case 1209: return await Read(Agent.BoolText(State.OneTimePasswordEnabled));
            case 1300: return await Read(State.GroupCode);
            case 1700: return await Read(State.Version);
            case 1201: {
                var password = Text(request, "Password");
                if (string.IsNullOrEmpty(password)) {
                    return Agent.Failed("PasswordEmpty");
                }
                State.FixedPasswordConfigured = true;
                return Agent.Succeeded();
            }
            case 1202: {
                if (Flag(request, "Enabled") is not bool enabled) {
                    return Agent.Failed(Agent.CommandNotFound);
                }
                if (enabled != State.OneTimePasswordEnabled) {
                    State.OneTimePasswordEnabled = enabled;
                    await Clients.All.SendAsync(Agent.PushMethod, Agent.Message(1202, Agent.BoolText(enabled)));
                }
                return Agent.Succeeded();
            }
            case 1203: {
                if (Flag(request, "IsRequired") is not bool required) {
                    return Agent.Failed(Agent.CommandNotFound);
                }
                State.ConfirmationRequired = required;
                return Agent.Succeeded();
            }
            case 1204: {
                var url = Text(request, "Url");
                if (string.IsNullOrEmpty(url)) {
                    return Agent.Failed("EMPTY_CONFIGURATION");
                }
                State.HostUrl = url;
                return Agent.Succeeded();
            }
            case 1301: {
                var code = Text(request, "Code");
                if (string.IsNullOrEmpty(code)) {
                    return Agent.Failed("GroupCodeEmpty");
                }
                State.GroupCode = code;
                return Agent.Succeeded();
            }
            case 1400: {
                var code = Text(request, "Code");
                if (string.IsNullOrEmpty(code)) {
                    return Agent.Failed("INVALID_PROFILE_REQUEST");
                }
                if (code != "ORV-DEMO-0001") {
                    return Agent.Failed("WRONG_PROFILE_CODE");
                }
                State.HostUrl = "https://support.tavero.test";
                State.GroupCode = "DEMO";
                if (State.State != 1) {
                    State.State = 1;
                    await Clients.All.SendAsync(Agent.PushMethod, Agent.Message(1100, "1"));
                }
                return Agent.Succeeded();
            }
            case 1500:
                return Agent.Succeeded();
            case Agent.EchoTypeCode:
                return new { success = true, message = request.ToJsonString() };
            default:
                return Agent.Failed(Agent.CommandNotFound);
        }
    }
}

public sealed class ChatHub(AgentState state, IHubContext<ChatHub> hubContext) : RequestHub(state, "chat") {
    protected override async Task<object> Answer(int typeCode, JsonObject request) {
        switch (typeCode) {
            case 200: {
                var message = Text(request, "Message");
                var userId = Text(request, "UserId");
                var tenant = Text(request, "Tenant");
                var specialist = State.Directory.FirstOrDefault(
                    s => s.UserName == userId && s.TenantId.ToString() == tenant);
                if (message is null || specialist is null || !specialist.Online) {
                    return Agent.Failed("DISCONNECTED");
                }
                var reply = new JsonObject {
                    ["Message"] = $"Re: {message}",
                    ["Tenant"] = specialist.TenantId.ToString(),
                    ["UserId"] = specialist.UserName,
                    ["UserName"] = specialist.Name,
                }.ToJsonString();
                var connectionId = Context.ConnectionId;
                var delay = State.ReplyDelay;
                // The specialist answers a little later, outside this invocation.
                _ = Task.Run(async () => {
                    await Task.Delay(delay);
                    await hubContext.Clients.Client(connectionId)
                        .SendAsync(Agent.PushMethod, Agent.Message(100, reply));
                });
                return Agent.Succeeded();
            }
            case 300: {
                var search = (Text(request, "Search") ?? "").ToLowerInvariant();
                var byUserName = Text(request, "ColumnOrder") == "userName";
                var pageSize = request["PageSize"] is JsonValue size && size.TryGetValue<int>(out var n) && n > 0
                                   ? Math.Min(n, 100)
                                   : 20;
                var hits = State.Directory.Where(s => s.Name.ToLowerInvariant().Contains(search))
                               .OrderBy(s => (byUserName ? s.UserName : s.Name).ToLowerInvariant(),
                                        StringComparer.Ordinal)
                               .ToList();
                var content = new JsonArray();
                foreach (var s in hits.Take(pageSize)) {
                    content.Add(new JsonObject {
                        ["Name"] = s.Name, ["TenantId"] = s.TenantId, ["UserName"] = s.UserName,
                    });
                }
                var list = new JsonObject {
                    ["content"] = content, ["pageSize"] = pageSize, ["totalElements"] = hits.Count,
                };
                await Push(400, list.ToJsonString());
                return Agent.Succeeded();
            }
            default:
                return Agent.Failed(Agent.CommandNotFound);
        }
    }
}

public sealed class AuthorizationHub(AgentState state) : ResponseHub(state, "authorization");

public sealed class UpdatesHub(AgentState state) : ResponseHub(state, "updates");

// The hub listener. Hub options are read when the listener starts, so changing them restarts it
// on the same port (the workstation sees the agent go away and come back).
public sealed class HubHost(AgentState state) {
    public static readonly string[] Hubs = ["user", "authorization", "chat", "updates"];

    private readonly SemaphoreSlim gate_ = new(1, 1);
    private WebApplication? app_;

    public int Port { get; private set; }
    public HubSettings Settings { get; private set; } = new();
    public bool Running => app_ is not null;

    public async Task StartAsync(int port) {
        await gate_.WaitAsync();
        try {
            await StartLocked(port);
        } finally {
            gate_.Release();
        }
    }

    public async Task StopAsync() {
        await gate_.WaitAsync();
        try {
            await StopLocked();
        } finally {
            gate_.Release();
        }
    }

    public async Task RestartAsync(HubSettings? settings) {
        await gate_.WaitAsync();
        try {
            await StopLocked();
            if (settings is not null) {
                Settings = settings;
            }
            await StartLocked(Port);
        } finally {
            gate_.Release();
        }
    }

    public IHubContext<T>? Context<T>() where T : Hub => app_?.Services.GetService<IHubContext<T>>();

    public async Task<int> PushAsync(string? hub, int typeCode, string response) {
        var message = Agent.Message(typeCode, response);
        var pushed = 0;
        async Task To<T>(string name) where T : Hub {
            if ((hub is null || hub == name) && Context<T>() is { } context) {
                await context.Clients.All.SendAsync(Agent.PushMethod, message);
                ++pushed;
            }
        }
        await To<UserHub>("user");
        await To<AuthorizationHub>("authorization");
        await To<ChatHub>("chat");
        await To<UpdatesHub>("updates");
        return pushed;
    }

    private async Task StartLocked(int port) {
        if (app_ is not null) {
            return;
        }
        var builder = WebApplication.CreateSlimBuilder();
        ServerLogging.Configure(builder);
        builder.WebHost.UseKestrel(options => {
            options.Listen(IPAddress.Loopback, port);
            options.AddServerHeader = false;
        });
        builder.WebHost.UseShutdownTimeout(TimeSpan.FromSeconds(1));
        builder.Services.AddSingleton(state);
        var settings = Settings;
        builder.Services.AddSignalR(options => {
            if (settings.KeepAliveMs is int keepAlive) {
                options.KeepAliveInterval = TimeSpan.FromMilliseconds(keepAlive);
            }
            if (settings.ClientTimeoutMs is int clientTimeout) {
                options.ClientTimeoutInterval = TimeSpan.FromMilliseconds(clientTimeout);
            }
            if (settings.HandshakeTimeoutMs is int handshake) {
                options.HandshakeTimeout = TimeSpan.FromMilliseconds(handshake);
            }
            if (settings.MaximumReceiveMessageSize is long size) {
                options.MaximumReceiveMessageSize = size;
            }
            if (settings.MaximumParallelInvocationsPerClient is int parallel) {
                options.MaximumParallelInvocationsPerClient = parallel;
            }
            if (settings.Protocols is { } protocols) {
                options.SupportedProtocols = protocols;
            }
        });
        var app = builder.Build();
        app.MapHub<UserHub>("/userHub", o => o.Transports = HttpTransportType.WebSockets);
        app.MapHub<AuthorizationHub>("/authorizationHub", o => o.Transports = HttpTransportType.WebSockets);
        app.MapHub<ChatHub>("/chatHub", o => o.Transports = HttpTransportType.WebSockets);
        app.MapHub<UpdatesHub>("/updatesHub", o => o.Transports = HttpTransportType.WebSockets);
        await app.StartAsync();
        Port = new Uri(app.Urls.First()).Port;
        app_ = app;
    }

    private async Task StopLocked() {
        if (app_ is null) {
            return;
        }
        var app = app_;
        app_ = null;
        await app.StopAsync();
        await app.DisposeAsync();
    }
}

public static class ServerLogging {
    // Logs go to standard error; ORV_ASPNET_LOG (for example "Debug") makes them more talkative.
    public static void Configure(WebApplicationBuilder builder) {
        builder.Logging.ClearProviders();
        builder.Logging.AddSimpleConsole(o => {
            o.SingleLine = true;
            o.TimestampFormat = "HH:mm:ss.fff ";
        });
        builder.Services.Configure<Microsoft.Extensions.Logging.Console.ConsoleLoggerOptions>(
            o => o.LogToStandardErrorThreshold = LogLevel.Trace);
        var level = Environment.GetEnvironmentVariable("ORV_ASPNET_LOG");
        builder.Logging.SetMinimumLevel(
            Enum.TryParse<LogLevel>(level, ignoreCase: true, out var parsed) ? parsed : LogLevel.Warning);
    }
}

// HTTP on 127.0.0.1 for the tests. Every answer is JSON; changes are POSTs with a JSON body.
public static class ControlEndpoint {
    private static readonly JsonSerializerOptions Json = new(JsonSerializerDefaults.Web);

    public static WebApplication Build(AgentState state, HubHost host) {
        var builder = WebApplication.CreateSlimBuilder();
        ServerLogging.Configure(builder);
        builder.WebHost.UseKestrel(options => options.Listen(IPAddress.Loopback, 0));
        builder.WebHost.UseShutdownTimeout(TimeSpan.FromSeconds(1));
        var app = builder.Build();

        app.MapGet("/received", () => Results.Json(state.Received(), Json));
        app.MapGet("/events", () => Results.Json(state.Events(), Json));
        app.MapGet("/connections", () => Results.Json(state.ConnectionCounts(), Json));
        app.MapGet("/options", () => Results.Json(new { running = host.Running, port = host.Port, host.Settings }, Json));
        app.MapPost("/clear", () => {
            state.Clear();
            return Results.Json(new { ok = true });
        });
        app.MapPost("/push", async (PushCommand command) => {
            var hubs = await host.PushAsync(command.Hub, command.TypeCode, command.Response ?? "");
            return Results.Json(new { ok = hubs > 0, hubs });
        });
        app.MapPost("/drop", (DropCommand command) => Results.Json(new { ok = true, dropped = state.Drop(command.Hub) }));
        app.MapPost("/values", (ValuesCommand command) => {
            if (command.State is int s) {
                state.State = s;
            }
            if (command.Version is string v) {
                state.Version = v;
            }
            if (command.ReplyDelayMs is int d) {
                state.ReplyDelay = TimeSpan.FromMilliseconds(d);
            }
            return Results.Json(new { ok = true });
        });
        app.MapPost("/options", async (HubSettings settings) => {
            await host.RestartAsync(settings);
            return Results.Json(new { ok = true, port = host.Port });
        });
        app.MapPost("/stop", async () => {
            await host.StopAsync();
            return Results.Json(new { ok = true });
        });
        app.MapPost("/start", async () => {
            await host.StartAsync(host.Port);
            return Results.Json(new { ok = true, port = host.Port });
        });
        return app;
    }

    public sealed record PushCommand(string? Hub, int TypeCode, string? Response);
    public sealed record DropCommand(string? Hub);
    public sealed record ValuesCommand(int? State, string? Version, int? ReplyDelayMs);
}

}
