export const marker = "helper";
