#!/usr/bin/env node
// node tools/service-stand-in/server.mjs [--port N]
// Starts the service stand-in on 127.0.0.1 and prints its endpoint URL as the
// first line of output. Without --port, the port of the interface's SERVICE_SITE_URL
// names (the settings file in TESSARINE_UI_SETTINGS, else build/ui-settings.json).
import { parseArgs } from 'node:util';
import { createStandIn, readUiSettings } from './stand-in.mjs';

const { values } = parseArgs({ options: { port: { type: 'string' } } });
const settings = readUiSettings();
const port = values.port !== undefined ? Number(values.port) : Number(new URL(settings.SERVICE_SITE_URL).port || 80);
if (!Number.isInteger(port) || port < 0 || port > 65535) {
  console.error(`Not a port: ${values.port}`);
  process.exit(2);
}

const standIn = createStandIn({ tokenPrefix: settings.TOKEN_PREFIX });
try {
  console.log(await standIn.listen(port));
} catch (e) {
  console.error(`The stand-in cannot listen on port ${port}: ${e.message}`);
  process.exit(1);
}
console.error(`demo token: ${settings.TOKEN_PREFIX}demo`);
for (const signal of ['SIGINT', 'SIGTERM']) process.on(signal, () => standIn.close().then(() => process.exit(0)));
