// The two script message channels the native shell registers for its own pages, as WebKit shows
// them to the page runtime (shell/gtk/pages/runtime.js). Page code never posts to them: it goes
// through window.__calmora.

/** A WebKit script message handler: postMessage settles with the native side's reply. */
export interface ScriptMessageHandler<Message> {
  postMessage(message: Message): Promise<unknown>;
}

/** A page call: the method's full name and its arguments as JSON text; answered with JSON text. */
export interface CallMessage {
  method: string;
  args: string;
}

/** What the runtime tells the shell about its page; the shell answers each with undefined. */
export type PageReport =
  | { kind: "ready"; height: number }
  | { kind: "height"; value: number }
  | { kind: "painted" }
  | { kind: "escape" };

declare global {
  interface Window {
    webkit?: {
      messageHandlers: {
        calmora?: ScriptMessageHandler<CallMessage>;
        calmoraReport?: ScriptMessageHandler<PageReport>;
      };
    };
    /** Called by the shell with an event's name and its payload as JSON text. */
    __calmoraEmit?: (name: string, payload: string) => void;
  }
}
