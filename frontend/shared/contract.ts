// The contract between the pages and the native side: the script service's methods and how their
// arguments are decoded, the events the native side sends, the limits it holds the pages' input to
// and the sizes of the windows the pages fill. contract/contract.json holds it once; the native
// build turns the same file into a C++ header, and the pages read it here.
import contract from "../../contract/contract.json";

/** The name the pages call the service by: "<service>.<method>". */
export const serviceName: string = contract.service;

/** Each method of the service with the kinds of its arguments, by position. */
export const methods: Readonly<Record<MethodName, readonly string[]>> = contract.methods;

/** The names of the service's methods, as the compiler knows them from the contract. */
export type MethodName = keyof typeof contract.methods;

/** The members of a new item, each a string. */
export type NewItemMember = keyof typeof contract.objects.newItem;

/** The names of the events the native side sends. */
export const eventNames = contract.events;

/** What the native side holds the pages' input to. */
export const limits = contract.limits;

/** The windows the pages fill, in pixels. */
export const windows = contract.windows;
