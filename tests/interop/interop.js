// Runs the official SignalR JavaScript client against the agent simulator program on every hub:
// handshake, invocations with their completions, pushed agent messages, keep-alive pings,
// handshake refusal and the simulator's faults. If this client disagrees with the simulator, the
// simulator is wrong.
//
// usage: node interop.js <path of orv-agent-sim>
"use strict";

const { spawn } = require("child_process");
const readline = require("readline");
const assert = require("assert/strict");
const signalR = require("@microsoft/signalr");

const simulatorPath = process.argv[2];
if (!simulatorPath) {
    console.error("usage: node interop.js <orv-agent-sim>");
    process.exit(2);
}

const kKeepAliveMs = 200;
// Generous against a loaded machine (sanitizer builds run tests in parallel), yet far below the idle
// time of the ping check.
const kServerTimeoutMs = 2000;
const kOverallDeadlineMs = 90000;

// --- The simulator program and its console -------------------------------------------------

class Simulator {
    constructor(path) {
        this.child = spawn(path, ["--port", "0", "--keepalive-ms", String(kKeepAliveMs), "--reply-delay-ms", "50"], {
            stdio: ["pipe", "pipe", "inherit"],
            env: { ...process.env, SPDLOG_LEVEL: process.env.SPDLOG_LEVEL || "warn" },
        });
        this.lines = [];
        this.waiters = [];
        this.exited = new Promise((resolve) => this.child.on("exit", (code, signal) => resolve({ code, signal })));
        readline.createInterface({ input: this.child.stdout }).on("line", (line) => {
            const waiter = this.waiters.shift();
            if (waiter) {
                waiter(line);
            } else {
                this.lines.push(line);
            }
        });
    }

    nextLine() {
        if (this.lines.length > 0) {
            return Promise.resolve(this.lines.shift());
        }
        return new Promise((resolve) => this.waiters.push(resolve));
    }

    async port() {
        const line = await this.nextLine();
        const match = /^listening 127\.0\.0\.1:(\d+)$/.exec(line);
        assert.ok(match, `unexpected first line: ${line}`);
        return Number(match[1]);
    }

    // Sends one console command and returns its one-line reply without the leading "ok".
    async command(text) {
        this.child.stdin.write(text + "\n");
        const reply = await this.nextLine();
        assert.ok(reply === "ok" || reply.startsWith("ok "), `command '${text}' failed: ${reply}`);
        return reply.slice(3);
    }
}

// --- Client side helpers ---------------------------------------------------------------------

// Every agent message that reaches one connection, with a way to wait for one.
class Inbox {
    constructor() {
        this.messages = [];
        this.waiters = [];
    }

    // connection.on handlers must return nothing, or the client answers the server with an error.
    add(argument) {
        this.messages.push(argument);
        this.waiters = this.waiters.filter(({ predicate, resolve }) => {
            if (predicate(argument)) {
                resolve(argument);
                return false;
            }
            return true;
        });
    }

    waitFor(typeCode, what, timeoutMs = 5000) {
        const predicate = (m) => m && m.typeCode === typeCode;
        const found = this.messages.find(predicate);
        if (found) {
            return Promise.resolve(found);
        }
        return new Promise((resolve, reject) => {
            const timer = setTimeout(() => reject(new Error(`no agent message ${typeCode} (${what})`)), timeoutMs);
            this.waiters.push({
                predicate,
                resolve: (m) => {
                    clearTimeout(timer);
                    resolve(m);
                },
            });
        });
    }

    take(typeCode) {
        const index = this.messages.findIndex((m) => m && m.typeCode === typeCode);
        return index < 0 ? undefined : this.messages.splice(index, 1)[0];
    }
}

async function open(port, hubPath) {
    const connection = new signalR.HubConnectionBuilder()
        .withUrl(`http://127.0.0.1:${port}${hubPath}`, {
            skipNegotiation: true,
            transport: signalR.HttpTransportType.WebSockets,
        })
        .configureLogging(signalR.LogLevel.Warning)
        .build();
    // Without the simulator's pings the client gives up after kServerTimeoutMs.
    connection.serverTimeoutInMilliseconds = kServerTimeoutMs;
    const inbox = new Inbox();
    connection.on("ReceiveMessage", (argument) => {
        inbox.add(argument);
    });
    const closed = new Promise((resolve) => connection.onclose((error) => resolve(error || null)));
    await connection.start();
    return { connection, inbox, closed };
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const processRequest = (connection, typeCode, body) =>
    connection.invoke("ProcessRequest", { TypeCode: typeCode, Request: JSON.stringify(body) });

// --- The checks ------------------------------------------------------------------------------

async function checkUserHub(simulator, port) {
    const { connection, inbox, closed } = await open(port, "/userHub");
    assert.equal((await inbox.waitFor(1100, "state on connect")).response, "1");
    inbox.take(1100);

    // A read: the value arrives as an agent message before the completion.
    const readAnswer = await processRequest(connection, 1700, {});
    assert.deepEqual(readAnswer, { success: true, message: "" });
    assert.ok(inbox.take(1700), "the version push came before the read's completion");

    // Several invocations at once: every completion carries its own invocation id.
    const reads = [1206, 1207, 1209, 1205, 1300];
    const answers = await Promise.all(reads.map((code) => processRequest(connection, code, {})));
    answers.forEach((answer) => assert.deepEqual(answer, { success: true, message: "" }));
    for (const code of reads) {
        assert.ok(inbox.take(code), `read ${code} answered by a push`);
    }

    // Writes are checked by the agent with the workstation's rules.
    assert.deepEqual(await processRequest(connection, 1201, { Password: "Short1!" }), {
        success: false,
        message: "PasswordLength",
    });
    assert.deepEqual(await processRequest(connection, 1201, { Password: "Valid-Password1" }), {
        success: true,
        message: "",
    });
    assert.deepEqual(await processRequest(connection, 1204, { Url: "http://server" }), {
        success: false,
        message: "CONFIGURATION_IS_NOT_VALID",
    });
    assert.deepEqual(await processRequest(connection, 1400, { Code: "nope" }), {
        success: false,
        message: "WRONG_PROFILE_CODE",
    });
    await processRequest(connection, 1202, { Enabled: true });
    assert.equal((await inbox.waitFor(1202, "one-time-password switch changed")).response, "true");
    await processRequest(connection, 1200, {});
    assert.match((await inbox.waitFor(1200, "one-time password")).response, /^[A-Za-z0-9]{8}$/);

    // An unknown hub method is a completion with an error, which the client raises.
    await assert.rejects(connection.invoke("Nope", {}), /Method does not exist/);

    // Agent messages steered from the console.
    await simulator.command("state 4");
    assert.equal((await inbox.waitFor(1100, "state 4")).response, "4");
    const encoded = await simulator.command("confirm sess-7 \"Der Irada\" ana@example.test");
    const confirmation = await inbox.waitFor(1900, "session confirmation");
    assert.equal(confirmation.response, encoded);
    assert.deepEqual(JSON.parse(Buffer.from(confirmation.response, "base64").toString("utf8")), {
        Identifier: "sess-7",
        UserMail: "ana@example.test",
        UserName: "Der Irada",
        UserPhone: "",
    });
    await simulator.command("notify START_REMOTE_CONTROL_SESSION");
    assert.equal((await inbox.waitFor(1901, "notification")).response, "START_REMOTE_CONTROL_SESSION");
    await simulator.command("update");
    await inbox.waitFor(1902, "update offer");
    await simulator.command("rfb");
    await inbox.waitFor(1903, "daemon start");

    return { connection, closed };
}

async function checkChatHub(simulator, port) {
    const { connection, inbox, closed } = await open(port, "/chatHub");
    assert.equal((await inbox.waitFor(500, "chat state on connect")).response, "true");

    const search = await processRequest(connection, 300, { ColumnOrder: "name", PageSize: 20, Search: "a" });
    assert.deepEqual(search, { success: true, message: "" });
    const list = JSON.parse((await inbox.waitFor(400, "specialist list")).response);
    assert.ok(Array.isArray(list.content) && list.content.length > 0);
    const names = list.content.map((entry) => entry.Name);
    assert.deepEqual(names, [...names].sort((a, b) => a.toLowerCase().localeCompare(b.toLowerCase())));

    const sent = await processRequest(connection, 200, {
        Message: "Hello",
        Tenant: "3",
        UserId: "aperez",
        UserName: "Der Irada",
    });
    assert.deepEqual(sent, { success: true, message: "" });
    const reply = JSON.parse((await inbox.waitFor(100, "specialist reply")).response);
    assert.deepEqual(reply, { Message: "Re: Hello", Tenant: "3", UserId: "aperez", UserName: "Der Irada" });
    inbox.take(100);

    assert.deepEqual(
        await processRequest(connection, 200, { Message: "Hi", Tenant: "9", UserId: "nobody", UserName: "" }),
        { success: false, message: "DISCONNECTED" },
    );

    await simulator.command("chat alima 1 are you there?");
    const pushed = JSON.parse((await inbox.waitFor(100, "console chat message")).response);
    assert.deepEqual(pushed, { Message: "are you there?", Tenant: "1", UserId: "alima", UserName: "Ana Lima" });
    return { connection, closed };
}

async function checkConfirmationHub(simulator, port, hubPath, answer) {
    const { connection, closed } = await open(port, hubPath);
    assert.deepEqual(await connection.invoke("SendResponse", answer), { success: true, message: "" });
    const answers = JSON.parse(await simulator.command("answers"));
    assert.deepEqual(answers[answers.length - 1], answer);
    return { connection, closed };
}

let running = null;

async function main() {
    const simulator = new Simulator(simulatorPath);
    running = simulator;
    const port = await simulator.port();

    const user = await checkUserHub(simulator, port);
    const chat = await checkChatHub(simulator, port);
    const authorization = await checkConfirmationHub(simulator, port, "/authorizationHub", {
        Identifier: "sess-7",
        IsConfirmed: true,
    });
    const updates = await checkConfirmationHub(simulator, port, "/updatesHub", { AcceptedUpdate: false });
    const all = [user, chat, authorization, updates];
    assert.equal(await simulator.command("connections"), "user=1 authorization=1 chat=1 updates=1");

    // Idle for several server time-outs: only the simulator's ping records keep the connections.
    await sleep(2 * kServerTimeoutMs + 500);
    for (const { connection } of all) {
        assert.equal(connection.state, signalR.HubConnectionState.Connected);
    }
    // The client's handshake and its own ping records reached the simulator.
    const records = JSON.parse(await simulator.command("records 1000"));
    for (const hub of ["user", "authorization", "chat", "updates"]) {
        const texts = records.filter((r) => r.hub === hub).map((r) => r.text);
        assert.ok(texts.includes('{"protocol":"json","version":1}'), `handshake on ${hub}`);
        assert.ok(texts.includes('{"type":6}'), `client ping on ${hub}`);
    }

    // Refused handshake: start() fails with the server's error text.
    await simulator.command("refuse user Not today.");
    await assert.rejects(open(port, "/userHub"), /Not today\./);
    await simulator.command("accept user");

    // A close record with an error closes the client with that error.
    await simulator.command("close updates Going away.");
    const updatesError = await updates.closed;
    assert.ok(updatesError && /Going away\./.test(updatesError.message), `close error: ${updatesError}`);

    // A dropped connection is noticed by the client.
    await simulator.command("drop chat");
    await chat.closed;
    assert.equal(chat.connection.state, signalR.HubConnectionState.Disconnected);

    await user.connection.stop();
    await authorization.connection.stop();
    await simulator.command("quit");
    const exit = await simulator.exited;
    assert.equal(exit.code, 0, `simulator exit: ${JSON.stringify(exit)}`);
}

// The simulator keeps serving after its input ends, so a failed run must stop it.
function stopSimulator() {
    if (running && running.child.exitCode === null) {
        running.child.kill("SIGTERM");
    }
}

const deadline = setTimeout(() => {
    console.error("interop: overall deadline passed");
    stopSimulator();
    process.exit(1);
}, kOverallDeadlineMs);

main().then(
    () => {
        clearTimeout(deadline);
        console.log("interop: the official client agrees with the simulator on every hub");
        process.exit(0);
    },
    (error) => {
        console.error("interop: FAILED:", error && error.stack ? error.stack : error);
        stopSimulator();
        process.exit(1);
    },
);
