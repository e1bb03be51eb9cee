declare const __VELTO_TRANSCRIBE_HOST__: string;

// The maker's transcription service as the build knows it, without its scheme.
export const ENDPOINT_HOST: string = __VELTO_TRANSCRIBE_HOST__;
