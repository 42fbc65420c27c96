// Realtime helpers: the EventSource Node lacks, and a raw reader for the SSE wire format.

import EventSource from 'eventsource';

// The SDK opens `new EventSource(url)` on the global object.
globalThis.EventSource ??= EventSource;

/** Splits one SSE block into its fields ("field:value", one optional space after the colon). */
function parseBlock(block) {
    const message = { id: undefined, event: undefined, data: undefined, lines: block.split('\n') };
    for (const line of message.lines) {
        const colon = line.indexOf(':');
        if (colon <= 0) continue;
        const field = line.slice(0, colon);
        const value = line.slice(colon + 1).replace(/^ /, '');
        if (field === 'data') message.data = message.data === undefined ? value : `${message.data}\n${value}`;
        else if (field === 'id' || field === 'event') message[field] = value;
    }
    return message;
}

/** Reads GET /api/realtime with fetch and hands out one parsed message at a time. */
export class SseReader {
    static async open(baseUrl, timeoutMs = 5_000) {
        const controller = new AbortController();
        const timer = setTimeout(() => controller.abort(), timeoutMs);
        try {
            const response = await fetch(`${baseUrl}/api/realtime`, { signal: controller.signal });
            return new SseReader(response, controller);
        } finally {
            clearTimeout(timer);
        }
    }

    constructor(response, controller) {
        this.response = response;
        this.controller = controller;
        this.reader = response.body.getReader();
        this.decoder = new TextDecoder();
        this.buffer = '';
        this.pendingRead = null;
    }

    async next(timeoutMs = 5_000) {
        const deadline = Date.now() + timeoutMs;
        for (;;) {
            const end = this.buffer.indexOf('\n\n');
            if (end >= 0) {
                const block = this.buffer.slice(0, end);
                this.buffer = this.buffer.slice(end + 2);
                return parseBlock(block);
            }
            const remaining = deadline - Date.now();
            if (remaining <= 0) throw new Error(`no SSE message within ${timeoutMs} ms`);
            // A read that outlives a timeout is kept for the next call so no bytes are lost.
            this.pendingRead ??= this.reader.read();
            let timer;
            const timeout = new Promise((resolve) => {
                timer = setTimeout(() => resolve(null), remaining);
            });
            const chunk = await Promise.race([this.pendingRead, timeout]);
            clearTimeout(timer);
            if (chunk === null) continue;
            this.pendingRead = null;
            if (chunk.done) throw new Error('the event stream ended');
            this.buffer += this.decoder.decode(chunk.value, { stream: true }).replace(/\r\n/g, '\n');
        }
    }

    close() {
        this.controller.abort();
        this.pendingRead?.catch(() => {});
    }
}
