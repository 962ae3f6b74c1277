package fx.m.internal; public class Hidden {}
