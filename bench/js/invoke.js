// The official SignalR JavaScript client's side of the round-trip comparison: the same small
// request, one invoke at a time, against a running agent (simulator).
// usage: node invoke.js <port> <warm-up requests> <timed requests>
// Prints "per_request_us <mean>" for the timed requests, then the process's processor time and
// voluntary context switches per timed request, as orv-bench-invoke does.
"use strict";

const signalR = require("@microsoft/signalr");

async function main() {
    const [port, warmUp, count] = process.argv.slice(2).map(Number);
    if (!port || !(warmUp >= 0) || !(count > 0)) {
        console.error("usage: node invoke.js <port> <warm-up requests> <timed requests>");
        process.exit(2);
    }
    const connection = new signalR.HubConnectionBuilder()
        .withUrl(`http://127.0.0.1:${port}/userHub`, {
            skipNegotiation: true,
            transport: signalR.HttpTransportType.WebSockets,
        })
        .configureLogging(signalR.LogLevel.None)
        .build();
    connection.on("ReceiveMessage", () => {});
    await connection.start();

    const envelope = { Request: JSON.stringify({ IsRequired: true }), TypeCode: 1203 };
    for (let i = 0; i < warmUp; ++i) {
        await connection.invoke("ProcessRequest", envelope);
    }
    const usageBefore = process.resourceUsage();
    const start = process.hrtime.bigint();
    for (let i = 0; i < count; ++i) {
        await connection.invoke("ProcessRequest", envelope);
    }
    const elapsedUs = Number(process.hrtime.bigint() - start) / 1000;
    const usageAfter = process.resourceUsage();
    const cpuUs = usageAfter.userCPUTime + usageAfter.systemCPUTime - usageBefore.userCPUTime - usageBefore.systemCPUTime;
    const switches = usageAfter.voluntaryContextSwitches - usageBefore.voluntaryContextSwitches;
    console.log(`per_request_us ${(elapsedUs / count).toFixed(2)}`);
    console.log(`cpu_us_per_request ${(cpuUs / count).toFixed(2)}`);
    console.log(`voluntary_switches_per_request ${(switches / count).toFixed(3)}`);
    await connection.stop();
}

main().catch((error) => {
    console.error(`invoke.js: ${error}`);
    process.exit(1);
});
